/*
 * Writes resource files below a server folder for tests. Every write goes through WriteFile, which
 * creates the parent folders and replaces the file. A folder resource gets its meta.xml next to
 * its files; an archive gets meta.xml as the first member of a ustar archive built by MakeTar.
 * MetaXml and ServerScript build the meta text.
 */
#include "ResourceWriter.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

void CResourceWriter::WriteFile(const std::string& relativePath, const std::string& contents) const {
    const fs::path path = m_ServerFolder / relativePath;
    fs::create_directories(path.parent_path());
    // trunc replaces any earlier contents, so writing a resource again leaves no stale bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

void CResourceWriter::WriteFolder(const std::string& name, const std::string& meta,
                                  const std::vector<tResourceFile>& files) const {
    const std::string folder = "resources/" + name + "/";
    WriteFile(folder + "meta.xml", meta);
    for (const tResourceFile& file : files) WriteFile(folder + file.first, file.second);
}

void CResourceWriter::WriteArchive(const std::string& name, const std::string& meta,
                                   const std::vector<tResourceFile>& files) const {
    // meta.xml goes first, ahead of the files.
    std::vector<tResourceFile> members{{"meta.xml", meta}};
    members.insert(members.end(), files.begin(), files.end());
    WriteFile("resources/" + name + ".tar", MakeTar(members));
}

void CResourceWriter::Remove(const std::string& name) const {
    std::error_code ignored;
    fs::remove_all(m_ServerFolder / "resources" / name, ignored);
    // Both the folder form and the archive form are removed, and the error code is ignored, so a
    // form that is absent is no error.
    fs::remove(m_ServerFolder / "resources" / (name + ".tar"), ignored);
}

std::string CResourceWriter::MakeTar(const std::vector<tResourceFile>& files) {
    std::string tar;
    for (const tResourceFile& file : files) {
        // The name field holds 100 bytes and needs a terminating zero, so 99 bytes is the longest
        // name it takes.
        if (file.first.size() > 99) throw std::invalid_argument("tar member name too long: " + file.first);
        char header[512] = {};
        memcpy(header, file.first.data(), file.first.size());
        snprintf(header + 100, 8, "%07o", 0644);
        snprintf(header + 108, 8, "%07o", 0);
        snprintf(header + 116, 8, "%07o", 0);
        // The size is written in 11 octal digits; for example, 4 bytes give 00000000004.
        snprintf(header + 124, 12, "%011llo", static_cast<unsigned long long>(file.second.size()));
        snprintf(header + 136, 12, "%011o", 0);
        // '0' marks a regular file.
        header[156] = '0';
        memcpy(header + 257, "ustar", 6);
        memcpy(header + 263, "00", 2);
        // The checksum is summed with its own field as blanks.
        memset(header + 148, ' ', 8);
        unsigned sum = 0;
        for (unsigned char c : header) sum += c;
        // Six digits and a zero fill seven of the eight bytes; the eighth keeps the blank from the
        // memset.
        snprintf(header + 148, 8, "%06o", sum);
        tar.append(header, sizeof(header));
        tar += file.second;
        // This pads each file to the next 512-byte block: 5 bytes take 507 zeros, and 512 bytes
        // take none.
        tar.append((512 - file.second.size() % 512) % 512, '\0');
    }
    // Two zero blocks end the archive.
    tar.append(1024, '\0');
    return tar;
}

std::string MetaXml(const std::string& inner, const std::string& rootAttributes) {
    // Without root attributes, no space is added after "<meta".
    return "<meta" + (rootAttributes.empty() ? std::string() : " " + rootAttributes) + ">\n" + inner + "\n</meta>\n";
}

std::string ServerScript(const std::string& src, const std::string& language) {
    return "<script src=\"" + src + "\" type=\"server\" language=\"" + language + "\" />";
}
