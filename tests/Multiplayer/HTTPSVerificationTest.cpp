// Outgoing https checks the peer's certificate: a server whose certificate no trusted authority
// signed is refused, and the same server is reached once its certificate is trusted.
#include "Multiplayer/HTTPMgr.h"
#include "Multiplayer/HTTPRequestScript.h"

#include "Engine/ArgumentArray.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <libwebsockets.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

using namespace Tessera3D;

namespace {

// A self-signed certificate for 127.0.0.1 and its key, written as PEM files.
bool WriteSelfSignedCertificate(const std::string& certificatePath, const std::string& keyPath) {
    // Each call makes a fresh 2048-bit RSA key, so every run serves a certificate no system store
    // can already trust.
    EVP_PKEY* pKey = EVP_RSA_gen(2048);
    X509* pCertificate = X509_new();
    if (!pKey || !pCertificate) return false;
    // Version is zero-based, so 2 means an X.509 v3 certificate, which the extensions added below
    // need.
    X509_set_version(pCertificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(pCertificate), 1);
    // Valid from a minute before now to an hour after, so a small clock difference between signing
    // and checking cannot make it not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(pCertificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(pCertificate), 3600);
    X509_set_pubkey(pCertificate, pKey);
    X509_NAME* pName = X509_get_subject_name(pCertificate);
    X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, which makes the certificate self-signed.
    X509_set_issuer_name(pCertificate, pName);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both issuer and subject of the extension context, and no config database
    // is attached.
    X509V3_set_ctx(&context, pCertificate, pCertificate, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* pExtension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(pCertificate, pExtension, -1);
        X509_EXTENSION_free(pExtension);
    }
    bool ok = X509_sign(pCertificate, pKey, EVP_sha256()) > 0;
    // Each step is chained onto ok, so a failed signature, open or write makes the result false,
    // while any file that opened is still closed.
    FILE* pFile = fopen(certificatePath.c_str(), "w");
    ok = ok && pFile && PEM_write_X509(pFile, pCertificate);
    if (pFile) fclose(pFile);
    pFile = fopen(keyPath.c_str(), "w");
    ok = ok && pFile && PEM_write_PrivateKey(pFile, pKey, nullptr, nullptr, 0, nullptr, nullptr);
    if (pFile) fclose(pFile);
    X509_free(pCertificate);
    EVP_PKEY_free(pKey);
    return ok;
}

// Answers every HTTP request with status 200 and the six-byte text/plain body "secure"; every
// other callback reason goes to the library's default handler.
int AnswerSecure(lws* pConnection, lws_callback_reasons reason, void* pUser, void* pIn, size_t length) {
    if (reason != LWS_CALLBACK_HTTP) return lws_callback_http_dummy(pConnection, reason, pUser, pIn, length);
    // Header and body buffers keep LWS_PRE bytes free in front, as lws_write requires.
    unsigned char buffer[LWS_PRE + 512];
    unsigned char *pStart = buffer + LWS_PRE, *p = pStart, *pEnd = buffer + sizeof(buffer);
    if (lws_add_http_common_headers(pConnection, HTTP_STATUS_OK, "text/plain", 6, &p, pEnd) ||
        lws_finalize_write_http_header(pConnection, pStart, &p, pEnd))
        return -1;
    unsigned char body[LWS_PRE + 6];
    memcpy(body + LWS_PRE, "secure", 6);
    lws_write(pConnection, body + LWS_PRE, 6, LWS_WRITE_HTTP_FINAL);
    // A nonzero result from completing the transaction asks the library to close the connection.
    return lws_http_transaction_completed(pConnection) ? -1 : 0;
}

// The protocol list ends with an all-null entry.
const lws_protocols kProtocols[] = {{"http", &AnswerSecure, 0, 0, 0, nullptr, 0}, {nullptr, nullptr, 0, 0, 0, nullptr, 0}};

// An https server on loopback with the given certificate, served by a thread of its own.
class CTlsServer {
public:
    // Port 0 lets the system choose a free port. The context is made without a vhost, and the TLS
    // vhost is then made with the certificate and key paths. If either step fails, the port stays
    // 0 and no thread starts, which the test checks.
    CTlsServer(const std::string& certificate, const std::string& key) {
        lws_set_log_level(0, nullptr);
        lws_context_creation_info info;
        memset(&info, 0, sizeof(info));
        info.port = 0;
        info.iface = "127.0.0.1";
        info.protocols = kProtocols;
        // -1 for group and user leaves the process identity unchanged.
        info.gid = static_cast<gid_t>(-1);
        info.uid = static_cast<uid_t>(-1);
        info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT | LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
        m_pContext = lws_create_context(&info);
        info.ssl_cert_filepath = certificate.c_str();
        info.ssl_private_key_filepath = key.c_str();
        lws_vhost* pVhost = m_pContext ? lws_create_vhost(m_pContext, &info) : nullptr;
        if (!pVhost) return;
        m_Port = lws_get_vhost_listen_port(pVhost);
        m_Thread = std::thread([this] {
            while (!m_bStop) lws_service(m_pContext, 0);
        });
    }
    // lws_cancel_service wakes a thread blocked in lws_service so it sees the stop flag; the join
    // comes before the context is destroyed, which that thread still uses.
    ~CTlsServer() {
        if (m_Thread.joinable()) {
            m_bStop = true;
            lws_cancel_service(m_pContext);
            m_Thread.join();
        }
        if (m_pContext) lws_context_destroy(m_pContext);
    }
    int GetPort() const { return m_Port; }

private:
    lws_context* m_pContext = nullptr;
    int m_Port = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};

// One object records both callbacks: two arguments mean the completion, whose first argument is
// the result code; any other call with bytes appends a piece of the body.
class CRecording : public CFunction {
public:
    bool Call(const CArgumentArray& arguments, CReturnValue*) override {
        if (arguments.GetCount() == 2) {
            arguments.Get(0)->ToNumber(m_Result);
            ++m_Completions;
        } else if (CArgument* pPiece = arguments.Get(0); pPiece && pPiece->IsBytes()) {
            const auto& bytes = static_cast<CArgumentBytes*>(pPiece)->GetBytes();
            m_Body.append(bytes.begin(), bytes.end());
        }
        return true;
    }
    int m_Result = -1;
    int m_Completions = 0;
    std::string m_Body;
};

// Drives one transfer to its end, or for at most 60 seconds, and returns its result code; exactly
// one completion is expected.
int Fetch(CHTTPMgr& manager, const std::string& url, std::string& body) {
    auto pRecording = MakeStrong<CRecording>();
    EXPECT_TRUE(manager.Start(std::make_unique<CHTTPRequestScript>(pRecording.Get(), pRecording.Get()), url, ""));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (manager.GetCount() > 0 && std::chrono::steady_clock::now() < end) {
        manager.Process();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(pRecording->m_Completions, 1);
    body = pRecording->m_Body;
    return pRecording->m_Result;
}

} // namespace

TEST(HTTPSVerification, AnUntrustedCertificateIsRefusedATrustedOneServed) {
    // The process id in the folder name keeps parallel runs from sharing certificate files.
    const auto folder = std::filesystem::temp_directory_path() / ("https-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string certificate = (folder / "cert.pem").string(), key = (folder / "key.pem").string();
    ASSERT_TRUE(WriteSelfSignedCertificate(certificate, key));
    CTlsServer server(certificate, key);
    ASSERT_GT(server.GetPort(), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(server.GetPort()) + "/";

    std::string body;
    CHTTPMgr untrusting;
    // With no authority file given, the self-signed certificate fails verification and no body
    // piece is delivered.
    EXPECT_EQ(Fetch(untrusting, url, body), CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(body, "");

    CHTTPMgr trusting;
    // The server's own certificate becomes the trusted authority, so the same URL now verifies.
    trusting.SetCertificateAuthorityFile(certificate);
    EXPECT_EQ(Fetch(trusting, url, body), CURLE_OK);
    EXPECT_EQ(body, "secure");
    std::filesystem::remove_all(folder);
}
