// The listing location of server.xml: "[user:password@]host[:port]", an IPv6 host in brackets.
#include "Web/ServerListing.h"

#include <gtest/gtest.h>

TEST(ListingLocation, HostPortAndCredentials) {
    // Hosts without a port get 80; a port of 0, one beyond 16 bits, or one followed by other text
    // is refused.
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
        const char* credentials;
    } cases[] = {
        {"list.example.net", true, "list.example.net", 80, ""},
        {"list.example.net:8080", true, "list.example.net", 8080, ""},
        {"user:secret@list.example.net:81", true, "list.example.net", 81, "user:secret"},
        {"a@b:c@host", true, "host", 80, "a@b:c"}, // the last '@' ends the credentials
        {"[::1]:9000", true, "::1", 9000, ""},
        {"[::1]", true, "::1", 80, ""},
        {"host/ignored/path", true, "host", 80, ""},
        {"", false, "", 0, ""},
        {":80", false, "", 0, ""},
        {"host:0", false, "", 0, ""},
        {"host:99999", false, "", 0, ""},
        {"host:80x", false, "", 0, ""},
        {"[::1", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Tessera3D::CWebClientTarget target;
        // ASSERT ends the whole test at the first case whose success differs, so the later cases
        // are only checked once the earlier ones pass.
        ASSERT_EQ(ParseListingLocation(c.text, target), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(target.m_Host, c.host);
        EXPECT_EQ(target.m_Port, c.port);
        EXPECT_EQ(target.m_Credentials, c.credentials);
        // Path and protocol come out fixed whatever the text holds, even when a path follows the
        // host.
        EXPECT_EQ(target.m_Path, "/");
        EXPECT_EQ(target.m_Protocol, "ws_serverlisting3");
    }
}
