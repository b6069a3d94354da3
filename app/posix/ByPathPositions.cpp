#include "app/posix/ByPathPositions.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace klx {

namespace fs = std::filesystem;

ByPathPositions::ByPathPositions(std::string devRoot) : devRoot_(std::move(devRoot)) {}

std::optional<std::string> ByPathPositions::PositionOf(const std::string& port) const {
    const fs::path byPath = fs::path(devRoot_) / "serial" / "by-path";
    const fs::path given(port);
    // A port given by its socket already names its position.
    if (given.has_parent_path() && given.parent_path().filename() == "by-path" &&
        given.parent_path().parent_path().filename() == "serial")
        return (byPath / given.filename()).string();

    // The device node behind the name: a link to it (by-id, a name of the operator's) is
    // followed; a name without a folder is one under /dev, as the ports take it.
    std::error_code ec;
    fs::path node = port.find('/') == std::string::npos ? fs::path("/dev") / port : given;
    if (const fs::path real = fs::canonical(node, ec); !ec)
        node = real;
    const fs::path nodeName = node.filename();
    if (nodeName.empty())
        return std::nullopt;

    // udev's links are relative ("../../ttyUSB0"), so the node they name is compared by its name
    // in /dev. Several links may name one node (newer udev adds a "usbv2" spelling): the first in
    // name order is taken, so that a socket keeps one position.
    std::vector<std::string> links;
    fs::directory_iterator it(byPath, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(it->path(), linkError);
        if (!linkError && target.filename() == nodeName)
            links.push_back(it->path().filename().string());
    }
    if (links.empty())
        return std::nullopt;
    std::sort(links.begin(), links.end());
    return (byPath / links.front()).string();
}

std::unique_ptr<PortPositionSource> SystemPortPositions() {
    return std::make_unique<ByPathPositions>("/dev");
}

} // namespace klx
