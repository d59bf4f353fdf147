// Writes the kelvaroth(1) man page: the template with its OPTIONS list filled from the option table
// the usage text is printed from, and the version from the version line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cli.h"

namespace {

// Text as roff reads it literally: backslashes escaped, dashes as the minus sign options use,
// and no line starting like a request.
std::string roff_text(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\\') {
            out += "\\e";
        } else if (*p == '-') {
            out += "\\-";
        } else {
            out += *p;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::string options_section() {
    std::string out;
    for (size_t i = 0; i < kCliOptionDocCount; ++i) {
        const CliOptionDoc& doc = kCliOptionDocs[i];
        out += ".TP\n.B \"" + roff_text(doc.option) + "\"\n";
        for (size_t l = 0; l < kCliOptionDocMaxLines && doc.lines[l] != nullptr; ++l) {
            if (l > 0) out += ".br\n";
            out += roff_text(doc.lines[l]) + "\n";
        }
    }
    return out;
}

// "Kelvaroth v3.2.0 ..." gives "3.2.0".
std::string version_number() {
    std::istringstream words(kVersionText);
    std::string name, version;
    words >> name >> version;
    return !version.empty() && version[0] == 'v' ? version.substr(1) : version;
}

void replace_all(std::string* text, const std::string& from, const std::string& to) {
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TEMPLATE OUTPUT\n", argc > 0 ? argv[0] : "kelvaroth_man_gen");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    std::stringstream page;
    page << in.rdbuf();
    std::string text = page.str();
    if (text.find("@OPTIONS@\n") == std::string::npos) {
        std::fprintf(stderr, "%s: %s has no @OPTIONS@ line\n", argv[0], argv[1]);
        return 1;
    }
    replace_all(&text, "@OPTIONS@\n", options_section());
    replace_all(&text, "@VERSION@", version_number());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
