// Signed firmware files end to end: klx56-cli with signatures the minisign tool made (see
// tests/firmware/signatures/) against the simulated logger. A refused file sends nothing, not
// even the wake frame.

#include "tests/cli/EndToEnd.h"

#include "firmware/Catalogue.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

namespace klx::test {
namespace {

using ::testing::HasSubstr;

// Every fixture path is KLX_SIGNATURE_DIR joined with the name, so the refused cases can look for
// the same full path in standard error, as the quoted path of tampered.klx shows.
std::string Fixture(const std::string& name) {
    return std::string(KLX_SIGNATURE_DIR) + "/" + name;
}

// The key ID as minisign wrote it into the key file's comment.
std::string KeyIdOf(const std::string& keyFile) {
    // Only the first line of the key file is read, and the ID is what follows its last space. With
    // no space, rfind gives npos and npos + 1 wraps to 0, so the whole line comes back. A file
    // that cannot be opened leaves the comment empty, and the ID is then empty.
    std::ifstream in(Fixture(keyFile));
    std::string comment;
    std::getline(in, comment);
    return comment.substr(comment.rfind(' ') + 1);
}

// The V2.00 image of slot 6, which the fixtures sign and preset 6 takes: its data records and
// its fingerprint (tail -n +9 firmware/images/klx56_v2_00.klx | sha256sum).
constexpr const char* kV200Sha256 =
    "497e2578117afccab60af7d2ab5401147ce1ec9d7d00de1d1f95069f14cfa349";

std::vector<std::string> V200Records() {
    const Catalogue builtIn;
    std::vector<std::string> records;
    for (int32_t i = 0; i < builtIn.LastLine(6); ++i)
        records.push_back(builtIn.Line(6, i));
    return records;
}

// The extra arguments go after --file, so options such as --trusted-key or --json come last. Every
// scenario runs against a simulated logger on preset 6.
Scenario UpdateFrom(const std::string& file, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"update", "--yes", "--file", Fixture(file)};
    args.insert(args.end(), more.begin(), more.end());
    return Scenario{
        .simArgs = {"--preset", "6"}, .cliArgs = args, .internal = true, .traceFile = true};
}

// All scenarios, refused and accepted, are collected first and run in one RunAll call; the checks
// come after.
TEST_F(EndToEnd, SignedFilesAreVerifiedBeforeThePortOpens) {
    const std::string maker = KeyIdOf("maker.pub");
    const std::string stranger = KeyIdOf("stranger.pub");
    const std::vector<std::string> trustMaker = {"--trusted-key", Fixture("maker.pub")};

    // Each entry in reason is a piece that standard error must hold, such as the file or signature
    // name, the key ID, and the words giving the cause.
    struct Refused {
        const char* what;
        Scenario scenario;
        int exit;
        std::vector<std::string> reason;
    } refused[] = {
        {"tampered file",
         UpdateFrom("tampered.klx", trustMaker),
         1,
         {"\"" + Fixture("tampered.klx") + "\"", "tampered.klx.minisig", maker,
          "does not match the file"}},
        {"tampered trusted comment",
         UpdateFrom("comment.klx", trustMaker),
         1,
         {"comment.klx.minisig", maker, "trusted comment", "changed after signing"}},
        {"signed with another key under a trusted key ID",
         UpdateFrom("wrongkey.klx", trustMaker),
         1,
         {"wrongkey.klx.minisig", maker, "does not match the file"}},
        {"untrusted key",
         UpdateFrom("stranger.klx", trustMaker),
         1,
         {"stranger.klx.minisig", stranger, "not a trusted key"}},
        {"legacy form",
         UpdateFrom("legacy.klx", trustMaker),
         1,
         {"legacy.klx.minisig", maker, "legacy signature; re-sign with a current minisign"}},
        {"not a signature",
         UpdateFrom("garbage.klx", trustMaker),
         1,
         {"garbage.klx.minisig", "not a minisign signature"}},
        {"not a key",
         UpdateFrom("signed.klx", {"--trusted-key", Fixture("notakey.pub")}),
         1,
         {"notakey.pub", "not a minisign public key"}},
        {"missing signature, --require-signed",
         UpdateFrom("unsigned.klx", {"--require-signed"}),
         1,
         {"unsigned.klx", "not signed", "only signed firmware files"}},
        {"trusted comment with control characters",
         UpdateFrom("escape.klx", trustMaker),
         1,
         {"escape.klx.minisig", maker, "control character", "0x1B"}},
    };

    // Without --require-signed, an unsigned file is accepted and reported as unsigned. builtInJson
    // gives no --file, so it updates from the built-in image.
    Scenario good = UpdateFrom("signed.klx", trustMaker);
    Scenario unsigned_ = UpdateFrom("unsigned.klx");
    Scenario goodJson = UpdateFrom("signed.klx", {"--trusted-key", Fixture("maker.pub"), "--json"});
    goodJson.traceFile = false;
    Scenario builtInJson{.simArgs = {"--preset", "6"}, .cliArgs = {"update", "--yes", "--json"}};

    // Pointers let RunAll fill in exit, out, err, trace and records in the scenarios themselves,
    // including those held inside the refused array.
    std::vector<Scenario*> all = {&good, &unsigned_, &goodJson, &builtInJson};
    for (Refused& r : refused)
        all.push_back(&r.scenario);
    RunAll(all);

    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        const Scenario& s = r.scenario;
        // A refused file ends with status 1 before the port is used. Nothing appears on standard
        // output, the trace is empty and the logger holds no record.
        EXPECT_EQ(s.exit, r.exit) << s.err;
        for (const std::string& piece : r.reason)
            EXPECT_THAT(s.err, HasSubstr(piece));
        EXPECT_THAT(s.err, HasSubstr("nothing was sent"));
        EXPECT_TRUE(s.out.empty()) << s.out;
        EXPECT_TRUE(s.trace.empty()); // not even the wake frame
        EXPECT_TRUE(s.records.empty());
    }

    EXPECT_EQ(good.exit, 0) << good.err;
    // signed.klx carries the same image as the built-in slot 6, so the logger's records must equal
    // V200Records().
    EXPECT_EQ(good.records, V200Records());
    EXPECT_TRUE(good.Has("Image SHA-256 " + std::string(kV200Sha256) + ", signed by key " + maker +
                         ": \"KLX56 V2.00 release build\""))
        << good.out;

    EXPECT_EQ(unsigned_.exit, 0) << unsigned_.err;
    EXPECT_EQ(unsigned_.records, V200Records());
    EXPECT_TRUE(unsigned_.Has("Image SHA-256 " + std::string(kV200Sha256) + ", unsigned"))
        << unsigned_.out;

    EXPECT_EQ(goodJson.exit, 0) << goodJson.err;
    EXPECT_THAT(goodJson.out,
                HasSubstr("\"imageSha256\":\"" + std::string(kV200Sha256) +
                          "\",\"signature\":{\"state\":\"signed\",\"keyId\":\"" + maker +
                          "\",\"trustedComment\":\"KLX56 V2.00 release build\"}"));
    // The built-in image has the same fingerprint as the file, but its signature member is null
    // rather than an object.
    EXPECT_EQ(builtInJson.exit, 0) << builtInJson.err;
    EXPECT_THAT(builtInJson.out, HasSubstr("\"imageSha256\":\"" + std::string(kV200Sha256) +
                                           "\",\"signature\":null"));
}

// The firmware command only reads and checks the file: no simulated logger is needed.
TEST_F(EndToEnd, FirmwareCommandShowsTheFilesFingerprintAndSignature) {
    const Scenario signedFile = RunCli(
        {"firmware", "--file", Fixture("signed.klx"), "--trusted-key", Fixture("maker.pub")}, true);
    EXPECT_EQ(signedFile.exit, 0) << signedFile.err;
    EXPECT_THAT(signedFile.out, HasSubstr(Fixture("signed.klx") + ": Image SHA-256 " + kV200Sha256 +
                                          ", signed by key " + KeyIdOf("maker.pub") +
                                          ": \"KLX56 V2.00 release build\"\n"));

    // With -v, the unsigned file and the built-in image are listed under one fingerprint, each
    // followed by two spaces and its state.
    const Scenario verbose = RunCli({"firmware", "--file", Fixture("unsigned.klx"), "-v"}, true);
    EXPECT_EQ(verbose.exit, 0) << verbose.err;
    EXPECT_THAT(verbose.out, HasSubstr("SHA-256"));
    EXPECT_THAT(verbose.out, HasSubstr(std::string(kV200Sha256) + "  unsigned\n"));
    EXPECT_THAT(verbose.out, HasSubstr(std::string(kV200Sha256) + "  built in\n"));

    const Scenario tampered = RunCli(
        {"firmware", "--file", Fixture("tampered.klx"), "--trusted-key", Fixture("maker.pub")},
        true);
    // A tampered file fails the firmware command too: status 1, and nothing on standard output.
    EXPECT_EQ(tampered.exit, 1);
    EXPECT_THAT(tampered.err, HasSubstr("does not match the file"));
    EXPECT_TRUE(tampered.out.empty());
}

} // namespace
} // namespace klx::test
