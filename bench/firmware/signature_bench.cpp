// Time to verify a minisign signature of a firmware file (read keys, BLAKE2b-512 of the file,
// two Ed25519 checks) and to fingerprint an image (SHA-256 of its record lines), per kilobyte
// of the file, with the signed V2.00 fixture (80 KB) and every built-in image.
//
// Usage: signature_bench [rounds]   (default 200)

#include "firmware/BuiltInImages.h"
#include "firmware/Catalogue.h"
#include "firmware/FileText.h"
#include "firmware/Signature.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

using SteadyClock = std::chrono::steady_clock;

double MicrosecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
}

std::string Fixture(const std::string& name) {
    return std::string(KLX_SIGNATURE_DIR) + "/" + name;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: signature_bench [rounds]\n");
        return 2;
    }
    try {
        const std::string content = klx::ReadFileText(Fixture("signed.klx"));
        const std::string signature = klx::ReadFileText(Fixture("signed.klx.minisig"));
        const klx::TrustedKeySources sources{{}, {Fixture("maker.pub")}};
        const double kilobytes = static_cast<double>(content.size()) / 1024.0;

        // Once before timing: the library's initialisation is not part of a verification.
        klx::VerifySignature(content, signature, "signed.klx.minisig",
                             klx::ReadTrustedKeys(sources));
        auto start = SteadyClock::now();
        for (int i = 0; i < rounds; ++i)
            klx::VerifySignature(content, signature, "signed.klx.minisig",
                                 klx::ReadTrustedKeys(sources));
        const double verify = MicrosecondsSince(start) / rounds;

        double lineBytes = 0;
        for (const klx::BuiltInImage& image : klx::BuiltInImages())
            for (const std::string_view line : image.lines)
                lineBytes += static_cast<double>(line.size() + 1);
        start = SteadyClock::now();
        size_t sink = 0;
        for (int i = 0; i < rounds; ++i)
            for (const klx::BuiltInImage& image : klx::BuiltInImages())
                sink += klx::ImageSha256(image.lines).size();
        const double fingerprint = MicrosecondsSince(start) / rounds;

        // Loading the file whole: read, signature, check, lines, fingerprint.
        klx::FirmwareImage image;
        klx::SignaturePolicy policy;
        policy.keys = sources;
        start = SteadyClock::now();
        for (int i = 0; i < rounds; ++i)
            if (!klx::LoadFirmwareFile(Fixture("signed.klx"), image, nullptr, policy))
                throw std::runtime_error("the signed fixture was refused");
        const double load = MicrosecondsSince(start) / rounds;

        std::printf("signature verification: %8.1f us per file of %.1f KB = %6.2f us/KB\n", verify,
                    kilobytes, verify / kilobytes);
        std::printf("image fingerprint:      %8.1f us for %.1f KB of record lines = %6.2f us/KB\n",
                    fingerprint, lineBytes / 1024.0, fingerprint / (lineBytes / 1024.0));
        std::printf("whole signed load:      %8.1f us per file of %.1f KB = %6.2f us/KB\n", load,
                    kilobytes, load / kilobytes);
        return sink == 0 ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "signature_bench: %s\n", e.what());
        return 1;
    }
}
