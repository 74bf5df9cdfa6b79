// Build-time tool: writes a header and a source file that hold files as byte arrays.
// usage: embed <header-out> <source-out> <header-include-name> <namespace> SYMBOL=path...
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool read_file(const std::string& path, std::vector<unsigned char>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // Sized read: g++ 12 at -O2 reports a potential null dereference inside
    // istreambuf_iterator, which -Werror turns into a failed optimised build.
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size < 0) {
        return false;
    }
    in.seekg(0, std::ios::beg);
    bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return static_cast<bool>(in) || bytes.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: embed <header> <source> <include-name> <namespace> SYMBOL=path...\n");
        return 2;
    }
    const std::string header_path = argv[1];
    const std::string source_path = argv[2];
    const std::string include_name = argv[3];
    const std::string ns = argv[4];

    std::string header =
        "// Generated at build time. Do not edit.\n#pragma once\n#include <cstdint>\n#include "
        "<span>\n\nnamespace " +
        ns + " {\n";
    std::string source = "// Generated at build time. Do not edit.\n#include \"" + include_name +
                         "\"\n\nnamespace " + ns + " {\nnamespace {\n";
    std::string spans;
    for (int i = 5; i < argc; ++i) {
        const std::string entry = argv[i];
        const auto eq = entry.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "embed: bad entry %s\n", entry.c_str());
            return 2;
        }
        const std::string symbol = entry.substr(0, eq);
        const std::string path = entry.substr(eq + 1);
        std::vector<unsigned char> bytes;
        if (!read_file(path, bytes)) {
            std::fprintf(stderr, "embed: cannot read %s\n", path.c_str());
            return 1;
        }
        header += "extern const std::span<const std::uint8_t> " + symbol + ";\n";
        // A trailing zero keeps text files usable as C strings; the span excludes it.
        source += "alignas(16) const std::uint8_t " + symbol + "_bytes[" +
                  std::to_string(bytes.size() + 1) + "] = {";
        for (std::size_t b = 0; b < bytes.size(); ++b) {
            if (b % 24 == 0) {
                source += "\n";
            }
            source += std::to_string(bytes[b]);
            source += ',';
        }
        source += "0};\n";
        spans += "const std::span<const std::uint8_t> " + symbol + "{" + symbol + "_bytes, " +
                 std::to_string(bytes.size()) + "};\n";
    }
    header += "}  // namespace " + ns + "\n";
    source += "}  // namespace\n" + spans + "}  // namespace " + ns + "\n";

    std::ofstream h(header_path, std::ios::binary);
    std::ofstream s(source_path, std::ios::binary);
    h << header;
    s << source;
    return (h && s) ? 0 : 1;
}
