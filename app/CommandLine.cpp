// Taking the setup path out of the command line.
#include "app/CommandLine.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::string setupPathFromCommandLine(const char* arguments) {
    if (arguments == nullptr)
        return std::string();
    std::string line(arguments);
    std::size_t start = 0;
    while (start < line.size() && isBlank(line[start]))
        ++start;
    std::size_t end = line.size();
    while (end > start && isBlank(line[end - 1]))
        --end;
    if (start < end && line[start] == '"') {
        // With `"C:\a b" x` the quotes stand at 0 and 7, so 6 characters from position 1 give
        // `C:\a b` and the rest is ignored. Without a closing quote the path runs to the last
        // character that is not blank.
        const std::size_t close = line.find('"', start + 1);
        return line.substr(start + 1, (close == std::string::npos ? end : close) - start - 1);
    }
    return line.substr(start, end - start);
}
