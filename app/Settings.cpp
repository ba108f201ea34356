#include "app/Settings.h"

#include "db/Params.h"
#include "db/messages.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace app {

namespace {

std::string_view trimBlanks(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

IniFile IniFile::load(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        int err = errno;
        throw SettingsError(msg::fill(msg::kSettingsUnreadable, {path.string(), std::strerror(err)}));
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw SettingsError(msg::fill(msg::kSettingsUnreadable, {path.string(), "erro de leitura"}));
    return parse(text.str(), path.string());
}

IniFile IniFile::parse(std::string_view text, const std::string& where) {
    IniFile ini;
    std::string section;
    std::size_t lineNo = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // editors' UTF-8 mark
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNo;
        std::string_view line = trimBlanks(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            std::size_t close = line.find(']');
            if (close == std::string_view::npos)
                throw SettingsError(msg::fill(msg::kSettingsBadLine, {where, std::to_string(lineNo)}));
            section = trimBlanks(line.substr(1, close - 1));
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || line.find('\0') != std::string_view::npos)
            throw SettingsError(msg::fill(msg::kSettingsBadLine, {where, std::to_string(lineNo)}));
        if (section.empty())
            throw SettingsError(msg::fill(msg::kSettingsNoSection, {where, std::to_string(lineNo)}));
        ini.entries_.push_back({section, std::string(trimBlanks(line.substr(0, eq))),
                                std::string(trimBlanks(line.substr(eq + 1)))});
    }
    return ini;
}

bool IniFile::has(std::string_view section, std::string_view key) const {
    for (const Entry& e : entries_)
        if (db::equalsNoCase(e.section, section) && db::equalsNoCase(e.key, key)) return true;
    return false;
}

std::string IniFile::value(std::string_view section, std::string_view key) const {
    for (const Entry& e : entries_)
        if (db::equalsNoCase(e.section, section) && db::equalsNoCase(e.key, key)) return e.value;
    return {};
}

std::string zevFolder() {
#ifdef _WIN32
    constexpr char sep = '\\';
#else
    constexpr char sep = '/';
#endif
    std::string folder;
    if (const char* dir = std::getenv("ZEV_DIR"); dir && *dir) {
        folder = dir;
    } else {
#ifdef _WIN32
        folder = "C:\\ZEV\\";
#else
        const char* home = std::getenv("HOME");
        folder = std::string(home && *home ? home : ".") + "/ZEV/";
#endif
    }
    if (folder.back() != '/' && folder.back() != sep) folder += sep;
    return folder;
}

std::string zevFolderForNotice() {
    std::string f = zevFolder();
    if (f.size() > 1) f.pop_back();
    return f;
}

std::filesystem::path settingsPath() { return std::filesystem::path(zevFolder() + "ZEV.INI"); }

std::string resolveLocation(std::string_view v, std::string_view folder) {
    if (v == "REDE" || v == "LOCAL") return std::string(folder) + "zev.gdb";
    std::string rest = v.size() > 2 ? std::string(v.substr(2)) : std::string();
    return rest + "Zev.gdb";
}

}  // namespace app
