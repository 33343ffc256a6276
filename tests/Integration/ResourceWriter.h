#pragma once
// Writes resources into a server folder for tests: folders with a meta.xml and their files, and the
// same as TAR archives, under "resources/" (optionally inside group folders such as "[group]/name").
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// One file of a resource: its path inside the resource and its bytes.
using tResourceFile = std::pair<std::string, std::string>;

class CResourceWriter {
public:
    // serverFolder is the folder the server's executable runs from (its virtual file system root).
    explicit CResourceWriter(std::filesystem::path serverFolder) : m_ServerFolder(std::move(serverFolder)) {}

    const std::filesystem::path& GetServerFolder() const { return m_ServerFolder; }
    // The disk path of a path below the server folder.
    std::filesystem::path PathOf(const std::string& relativePath) const { return m_ServerFolder / relativePath; }

    // resources/<name>/meta.xml and the files; name may start with group folders ("[g]/name").
    void WriteFolder(const std::string& name, const std::string& meta, const std::vector<tResourceFile>& files = {}) const;
    // resources/<name>.tar holding meta.xml and the files (ustar).
    void WriteArchive(const std::string& name, const std::string& meta, const std::vector<tResourceFile>& files = {}) const;
    // Any file below the server folder.
    void WriteFile(const std::string& relativePath, const std::string& contents) const;
    // Removes resources/<name> (folder or archive).
    void Remove(const std::string& name) const;

    // The bytes of a ustar archive with the files in order.
    static std::string MakeTar(const std::vector<tResourceFile>& files);

private:
    std::filesystem::path m_ServerFolder;
};

// A meta.xml: the root element with its attributes text (for example author="a") and the inner elements.
std::string MetaXml(const std::string& inner, const std::string& rootAttributes = "");
// A <script> element of a server script.
std::string ServerScript(const std::string& src, const std::string& language);
