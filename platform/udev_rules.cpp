/*
 * Finds the udev rules files that hold a rule written for one USB vendor and product, and notes
 * whether those rules give the "uaccess" tag or set ID_MM_DEVICE_IGNORE. It reads the files' text
 * and does not ask udev. FindUdevRulesFor picks one file for each name, RuleLines turns it into
 * whole rules, and RuleMatchesUsbIds splits each rule into items and tests the ids. Other match
 * keys, such as SUBSYSTEM, do not affect the result.
 */
#include "platform/udev_rules.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fnmatch.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace korvi {

namespace {

struct Assignment {
    std::string key; // "ATTRS{idVendor}"
    std::string op;  // "==", "!=", "=", "+=", "-=", ":="
    std::string value;
};

// The key-operator-value items of a rule line.
std::vector<Assignment> SplitRule(const std::string& rule) {
    // ATTRS{idVendor}=="1a2b", TAG+="uaccess" gives two items: ATTRS{idVendor}, ==, 1a2b and TAG,
    // +=, uaccess.
    std::vector<Assignment> items;
    size_t i = 0;
    while (i < rule.size()) {
        while (i < rule.size() && (rule[i] == ',' || rule[i] == ' ' || rule[i] == '\t'))
            ++i;
        size_t keyStart = i;
        while (i < rule.size() && rule[i] != '=' && rule[i] != '!' && rule[i] != '+' &&
               rule[i] != '-' && rule[i] != ':' && rule[i] != ' ') {
            // Jumps to the closing brace, so a '-' or ':' in an attribute name does not end the
            // key. With no closing brace the key runs to the end of the rule, and the check below
            // stops there.
            if (rule[i] == '{') i = std::min(rule.find('}', i), rule.size() - 1);
            ++i;
        }
        Assignment item;
        item.key = rule.substr(keyStart, i - keyStart);
        while (i < rule.size() && rule[i] == ' ')
            ++i;
        size_t opStart = i;
        while (i < rule.size() && std::string("=!+-:").find(rule[i]) != std::string::npos)
            ++i;
        item.op = rule.substr(opStart, i - opStart);
        while (i < rule.size() && rule[i] == ' ')
            ++i;
        // A trailing comma or a malformed item ends the split; the items before it are kept.
        if (item.key.empty() || item.op.empty() || i >= rule.size() || rule[i] != '"') break;
        size_t valueEnd = rule.find('"', i + 1);
        if (valueEnd == std::string::npos) break;
        item.value = rule.substr(i + 1, valueEnd - i - 1);
        i = valueEnd + 1;
        items.push_back(std::move(item));
    }
    return items;
}

// udev's match: shell patterns, alternatives separated by "|".
bool ValueMatches(const std::string& pattern, const std::string& value) {
    size_t start = 0;
    while (true) {
        size_t bar = pattern.find('|', start);
        // For "1a2b|3c4d" the first pass takes 4 characters from 0, the second starts at 5. With
        // no further bar the count is larger than the text, and substr takes the rest.
        const std::string one = pattern.substr(start, bar - start);
        if (::fnmatch(one.c_str(), value.c_str(), FNM_CASEFOLD) == 0) return true;
        if (bar == std::string::npos) return false;
        start = bar + 1;
    }
}

bool IsVendorKey(const std::string& key) {
    return key == "ATTRS{idVendor}" || key == "ATTR{idVendor}" || key == "ENV{ID_VENDOR_ID}" ||
           key == "ENV{ID_USB_VENDOR_ID}";
}

bool IsProductKey(const std::string& key) {
    return key == "ATTRS{idProduct}" || key == "ATTR{idProduct}" || key == "ENV{ID_MODEL_ID}" ||
           key == "ENV{ID_USB_MODEL_ID}";
}

// Rule lines with their continuations joined, comments and blanks dropped.
std::vector<std::string> RuleLines(const std::string& path) {
    std::vector<std::string> rules;
    std::ifstream in(path);
    std::string pending;
    for (std::string line; std::getline(in, line);) {
        const size_t start = line.find_first_not_of(" \t");
        // A blank line right after a continued one is not dropped: it ends the joined rule.
        if (pending.empty() && (start == std::string::npos || line[start] == '#')) continue;
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            pending += line;
            continue;
        }
        rules.push_back(pending + line);
        pending.clear();
    }
    // A file whose last line ends in a backslash still yields that rule.
    if (!pending.empty()) rules.push_back(pending);
    return rules;
}

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

} // namespace

std::vector<std::string> DefaultUdevRulesFolders() {
    // The variable replaces the whole built-in list; when it is unset or empty the list applies.
    // Earlier folders take precedence in both.
    if (const char* path = std::getenv("KORVI_UDEV_RULES_PATH"); path && *path) {
        std::vector<std::string> folders;
        std::istringstream in(path);
        for (std::string folder; std::getline(in, folder, ':');)
            if (!folder.empty()) folders.push_back(folder);
        return folders;
    }
    return {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d",
            "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
}

bool RuleMatchesUsbIds(const std::string& rule, const std::string& vendor,
                       const std::string& product, bool& uaccess, bool& mmIgnore) {
    bool vendorSeen = false, productSeen = false;
    // The flags count only when this returns true: an id that fails later in the rule can leave
    // them set.
    uaccess = mmIgnore = false;
    for (const Assignment& a : SplitRule(rule)) {
        const bool compare = a.op == "==" || a.op == "!=";
        if (compare && (IsVendorKey(a.key) || IsProductKey(a.key))) {
            const std::string& id = IsVendorKey(a.key) ? vendor : product;
            // "==" needs a match and "!=" needs none: with ATTRS{idVendor}!="1a2b" and vendor
            // 1a2b, true differs from false and the rule is rejected.
            if (ValueMatches(a.value, id) != (a.op == "==")) return false;
            (IsVendorKey(a.key) ? vendorSeen : productSeen) = true;
        } else if (a.key == "TAG" && (a.op == "+=" || a.op == "=" || a.op == ":=")) {
            uaccess = uaccess || a.value == "uaccess";
        } else if (a.key == "ENV{ID_MM_DEVICE_IGNORE}" && !compare) {
            // The last assignment in the rule wins: "1" followed by "0" gives false.
            mmIgnore = a.value == "1";
        }
    }
    // Only a rule written for these ids counts: one matching every device
    // (the seat's own rules) is not the dock's rule.
    return vendorSeen && productSeen;
}

std::vector<UdevRuleFile> FindUdevRulesFor(const std::string& vendor, const std::string& product,
                                           const std::vector<std::string>& folders) {
    // By file name: the first folder's file wins, as udev reads them.
    std::map<std::string, std::string> files;
    for (const std::string& folder : folders) {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
        if (!dir) continue;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            // emplace keeps the entry already there, so a file in an earlier folder hides its
            // namesakes, and a folder reached by two paths is not reported twice.
            if (EndsWith(name, ".rules")) files.emplace(name, folder + "/" + name);
        }
    }
    std::vector<UdevRuleFile> found; // udev runs the files in name order
    for (const auto& [name, path] : files) {
        // stat follows links, so a link to /dev/null shows as a device and is skipped. Its name
        // has already displaced the later folders' files, which stay hidden.
        struct stat st {};
        // A link to /dev/null (or an empty file) masks the name.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        UdevRuleFile file{path};
        bool matched = false;
        for (const std::string& rule : RuleLines(path)) {
            bool uaccess = false, mmIgnore = false;
            if (!RuleMatchesUsbIds(rule, vendor, product, uaccess, mmIgnore)) continue;
            matched = true;
            // The flags add up over the file, as one rule may set the tag and another the ignore
            // property.
            file.uaccess = file.uaccess || uaccess;
            file.mmIgnore = file.mmIgnore || mmIgnore;
        }
        // A file with a matching rule is listed even when neither flag is set.
        if (matched) found.push_back(file);
    }
    return found;
}

} // namespace korvi
