// Signed firmware files against signatures made by the minisign tool itself (the fixtures and
// the script that made them are in tests/firmware/signatures/), and the fingerprints of the
// images against values sha256sum computed.

#include "FirmwareFiles.h"

#include "firmware/BuiltInImages.h"
#include "firmware/Catalogue.h"
#include "firmware/FileText.h"
#include "firmware/Signature.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace klx {
namespace {

using test::CatalogueTest;

std::string Fixture(const std::string& name) {
    return std::string(KLX_SIGNATURE_DIR) + "/" + name;
}

// The key ID minisign wrote into the comment of its key file ("minisign public key <ID>"), so
// that the ID shown is checked against minisign's own spelling of it.
std::string KeyIdOfComment(const std::string& keyFile) {
    std::ifstream in(Fixture(keyFile));
    std::string comment;
    std::getline(in, comment);
    return comment.substr(comment.rfind(' ') + 1);
}

const std::string kMakerId = KeyIdOfComment("maker.pub");
const std::string kStrangerId = KeyIdOfComment("stranger.pub");

SignaturePolicy MakerTrusted(bool requireSigned = false) {
    SignaturePolicy policy;
    policy.keys.files = {Fixture("maker.pub")};
    policy.requireSigned = requireSigned;
    return policy;
}

struct SignatureCase {
    const char* what;
    const char* file;
    SignaturePolicy policy;
    // Loaded: the signature it shows. Refused: the pieces of the reason.
    std::optional<SignatureInfo> shown;
    std::vector<std::string> reason;
};

class SignedFileTest : public CatalogueTest {};

TEST_F(SignedFileTest, VerifiesMinisignSignaturesAndRefusesWhatDoesNotHold) {
    const std::string legacyMessage = "legacy signature; re-sign with a current minisign";
    const SignatureCase cases[] = {
        {"good",
         "signed.klx",
         MakerTrusted(),
         SignatureInfo{SignatureState::Signed, kMakerId, "KLX56 V2.00 release build"},
         {}},
        {"good, signed required",
         "signed.klx",
         MakerTrusted(true),
         SignatureInfo{SignatureState::Signed, kMakerId, "KLX56 V2.00 release build"},
         {}},
        {"unsigned", "unsigned.klx", MakerTrusted(), SignatureInfo{}, {}},
        {"unsigned, signed required",
         "unsigned.klx",
         MakerTrusted(true),
         std::nullopt,
         {"unsigned.klx.minisig", "only signed firmware files"}},
        {"tampered file",
         "tampered.klx",
         MakerTrusted(),
         std::nullopt,
         {"tampered.klx.minisig", kMakerId, "does not match the file"}},
        {"tampered trusted comment",
         "comment.klx",
         MakerTrusted(),
         std::nullopt,
         {"comment.klx.minisig", kMakerId, "trusted comment", "changed after signing"}},
        {"key ID of a trusted key, signed by another",
         "wrongkey.klx",
         MakerTrusted(),
         std::nullopt,
         {"wrongkey.klx.minisig", kMakerId, "does not match the file"}},
        {"untrusted key",
         "stranger.klx",
         MakerTrusted(),
         std::nullopt,
         {"stranger.klx.minisig", kStrangerId, "not a trusted key"}},
        {"no key trusted at all",
         "signed.klx",
         SignaturePolicy{},
         std::nullopt,
         {"signed.klx.minisig", kMakerId, "not a trusted key"}},
        {"trusted comment with an escape sequence",
         "escape.klx",
         MakerTrusted(),
         std::nullopt,
         {"escape.klx.minisig", kMakerId, "control character", "byte 0x1B at position 13",
          "printable text"}},
        {"trusted comment with a DEL",
         "delete.klx",
         MakerTrusted(),
         std::nullopt,
         {"delete.klx.minisig", kMakerId, "control character", "byte 0x7F at position 12"}},
        {"trusted comment with a tab and UTF-8 text",
         "printable.klx",
         MakerTrusted(),
         SignatureInfo{SignatureState::Signed, kMakerId,
                       "KLX56 V2.00\tPr\xC3\xBC"
                       "fstand \xE2\x9C\x93"},
         {}},
        {"legacy form",
         "legacy.klx",
         MakerTrusted(),
         std::nullopt,
         {"legacy.klx.minisig", kMakerId, legacyMessage}},
        {"no signature in the signature file",
         "garbage.klx",
         MakerTrusted(),
         std::nullopt,
         {"garbage.klx.minisig", "is not a minisign signature"}},
        {"key file that is no key",
         "signed.klx",
         SignaturePolicy{{{}, {Fixture("maker.pub"), Fixture("notakey.pub")}}, false},
         std::nullopt,
         {"notakey.pub", "is not a minisign public key"}},
        {"missing key file",
         "signed.klx",
         SignaturePolicy{{{}, {Fixture("none.pub")}}, false},
         std::nullopt,
         {"none.pub"}},
    };
    for (const SignatureCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const bool loaded =
            LoadFirmwareFile(Fixture(c.file), catalogue.LoadedFile(), &error, c.policy);
        if (c.shown) {
            ASSERT_TRUE(loaded) << error;
            EXPECT_EQ(catalogue.Signature(0), c.shown);
            EXPECT_EQ(catalogue.LastLine(0) + 1, BuiltInImages()[5].lines.size());
        } else {
            EXPECT_FALSE(loaded);
            for (const std::string& piece : c.reason)
                EXPECT_NE(error.find(piece), std::string::npos) << error << " lacks " << piece;
            // Nothing to send, nothing to show of an earlier file.
            EXPECT_EQ(catalogue.LastLine(0), -1);
            EXPECT_EQ(catalogue.Sha256(0), "");
            EXPECT_EQ(catalogue.Signature(0), SignatureInfo{});
        }
    }
}

TEST_F(SignedFileTest, KeyFolderGivesItsPubFilesAndNamesAFolderItCannotRead) {
    std::filesystem::create_directories(dir / "keys");
    std::filesystem::copy_file(Fixture("maker.pub"), dir / "keys" / "maker.pub");
    Write("keys/README", "not a key, and not read: only *.pub files are keys\n");
    const std::string notFolder = Write("plain-file", "a file where the folder should be\n");

    SignaturePolicy policy;
    policy.keys.folders = {(dir / "missing").string(), (dir / "keys").string()};
    std::string error;
    ASSERT_TRUE(LoadFirmwareFile(Fixture("signed.klx"), catalogue.LoadedFile(), &error, policy))
        << error;
    EXPECT_EQ(catalogue.Signature(0)->keyId, kMakerId);

    policy.keys.folders = {notFolder};
    EXPECT_FALSE(LoadFirmwareFile(Fixture("signed.klx"), catalogue.LoadedFile(), &error, policy));
    EXPECT_NE(error.find("trusted-keys folder \"" + notFolder + "\""), std::string::npos) << error;
}

// A key an administrator does not see in a listing of the folder is not trusted.
TEST_F(SignedFileTest, KeyFolderTakesOnlyVisiblePubFiles) {
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        bool trusted;
    } cases[] = {
        {"maker.pub", true}, {".maker.pub", false}, {".pub", false}, {"maker.pub~", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path keys = dir / ("keys-" + std::to_string(&c - cases));
        fs::create_directories(keys);
        fs::copy_file(Fixture("maker.pub"), keys / c.name);
        SignaturePolicy policy;
        policy.keys.folders = {keys.string()};
        std::string error;
        EXPECT_EQ(LoadFirmwareFile(Fixture("signed.klx"), catalogue.LoadedFile(), &error, policy),
                  c.trusted)
            << error;
        if (!c.trusted) {
            EXPECT_NE(error.find("not a trusted key"), std::string::npos) << error;
        }
    }
}

// Only nothing at all beside a file makes it unsigned: whatever else is there under the
// signature's name and cannot be read refuses the file, naming the signature file.
TEST_F(SignedFileTest, ASignatureThatIsThereButCannotBeReadRefusesTheFile) {
    namespace fs = std::filesystem;
    const std::string firmware = ReadFileText(Fixture("signed.klx"));
    const std::string signature = ReadFileText(Fixture("signed.klx.minisig"));
    const std::string oversized =
        signature + std::string(kMaxSignatureFileSize - signature.size() + 1, '\n');
    const struct {
        const char* what;
        // Its error where the case cannot be made (Wine makes no symbolic links).
        std::function<std::error_code(const fs::path& minisig)> make;
        std::vector<std::string> reason;
    } cases[] = {
        {"dangling link",
         [](const fs::path& minisig) {
             std::error_code error;
             fs::create_symlink("gone.minisig", minisig, error);
             return error;
         },
         {"cannot read the signature", "No such file or directory"}},
        {"link to itself",
         [](const fs::path& minisig) {
             std::error_code error;
             fs::create_symlink(minisig.filename(), minisig, error);
             return error;
         },
         {"cannot read the signature"}},
        {"folder",
         [](const fs::path& minisig) {
             std::error_code error;
             fs::create_directory(minisig, error);
             return error;
         },
         {"cannot read the signature", "directory"}},
        {"oversized",
         [&](const fs::path& minisig) {
             std::ofstream(minisig, std::ios::binary) << oversized;
             return std::error_code();
         },
         {"cannot read the signature", "too large for a signature file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "case" + std::to_string(&c - cases) + ".klx";
        const std::string file = Write(name, firmware);
        const std::error_code made = c.make(fs::path(file + ".minisig"));
        if (made == std::errc::function_not_supported)
            continue;
        ASSERT_FALSE(made) << made.message();
        std::string error;
        EXPECT_FALSE(LoadFirmwareFile(file, catalogue.LoadedFile(), &error, MakerTrusted()));
        EXPECT_NE(error.find("\"" + file + ".minisig\""), std::string::npos) << error;
        for (const std::string& piece : c.reason)
            EXPECT_NE(error.find(piece), std::string::npos) << error << " lacks " << piece;
        EXPECT_EQ(error.find("firmware file"), std::string::npos) << error;
    }
    // A signature just within the bound is read (and then verified as any other).
    const std::string within = Write("within.klx", firmware);
    std::ofstream(within + ".minisig", std::ios::binary)
        << signature + std::string(kMaxSignatureFileSize - signature.size(), '\n');
    std::string error;
    EXPECT_TRUE(LoadFirmwareFile(within, catalogue.LoadedFile(), &error, MakerTrusted())) << error;
}

TEST(SignatureFormat, ReadsKeysAndSignaturesAsMinisignWritesThem) {
    const std::optional<PublicKey> key = ParsePublicKey(ReadFileText(Fixture("maker.pub")));
    ASSERT_TRUE(key);
    EXPECT_EQ(KeyIdText(key->keyId), kMakerId);

    const std::optional<DetachedSignature> modern =
        ParseSignature(ReadFileText(Fixture("signed.klx.minisig")));
    ASSERT_TRUE(modern);
    EXPECT_TRUE(modern->prehashed);
    EXPECT_EQ(modern->keyId, key->keyId);
    const std::optional<DetachedSignature> legacy =
        ParseSignature(ReadFileText(Fixture("legacy.klx.minisig")));
    ASSERT_TRUE(legacy);
    EXPECT_FALSE(legacy->prehashed);

    // Texts that are neither: a key where a signature belongs and the other way round, base64
    // of the wrong length, a signature without its trusted comment.
    const std::string signature = ReadFileText(Fixture("signed.klx.minisig"));
    EXPECT_FALSE(ParseSignature(ReadFileText(Fixture("maker.pub"))));
    EXPECT_FALSE(ParsePublicKey(signature));
    EXPECT_FALSE(ParsePublicKey("untrusted comment: x\nRWQ=\n"));
    EXPECT_FALSE(ParseSignature(signature.substr(0, signature.find("trusted comment: "))));
}

// Independent values: for each image in firmware/images,
//   tail -n +9 FILE | sha256sum
// (the record lines as sent, each followed by LF; the images end with one LF and have no CR).
TEST(ImageFingerprint, BuiltInImagesMatchSha256sumOfTheirRecordLines) {
    const char* const expected[] = {
        "da87bfa3df281edc415e3c25b34040bafd935c46ee18cf260c4f504514f494a5", // V1.08
        "374bd2bf33faee8585498d59d2811c2579014d1e99622a0eb7309d47d7e0e198", // V1.14
        "8696bc914d411ebaa2843f352fd6006dfc231b722f9ccade82e283f4e79fb7d9", // V1.24
        "45607712fe60ae20c5eab8e35051712eafecbe3d733417661bc334124af9e8cf", // V1.44
        "25a62cb1bc4939b74bc4fc67746d739783aecf69b88d54a65a8c0d27cac0553b", // V1.69
        "497e2578117afccab60af7d2ab5401147ce1ec9d7d00de1d1f95069f14cfa349", // V2.00
    };
    const Catalogue catalogue;
    ASSERT_EQ(Catalogue::BuiltInCount(), static_cast<int32_t>(std::size(expected)));
    for (int32_t slot = 1; slot <= Catalogue::BuiltInCount(); ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(catalogue.Sha256(slot), expected[slot - 1]);
        EXPECT_EQ(catalogue.Signature(slot), std::nullopt);
    }
    EXPECT_EQ(catalogue.Sha256(kNoSlot), "");
    EXPECT_EQ(catalogue.Sha256(0), ""); // nothing loaded
}

// The fingerprint is of the lines sent, not of the file's bytes: the header, CR LF line ends,
// a byte-order mark and empty lines at the end do not change it.
TEST_F(CatalogueTest, LoadedFileFingerprintIsThatOfItsRecordLines) {
    const std::string v200 = ReadFileText(std::string(KLX_IMAGE_DIR) + "/klx56_v2_00.klx");
    std::string crlf;
    for (const char c : v200)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const char* const kV200 = "497e2578117afccab60af7d2ab5401147ce1ec9d7d00de1d1f95069f14cfa349";
    for (const std::string& text : {v200, "\xEF\xBB\xBF" + crlf + "\r\n\r\n"}) {
        std::string error;
        ASSERT_TRUE(Load(Write("image.klx", text), &error)) << error;
        EXPECT_EQ(catalogue.Sha256(0), kV200);
        EXPECT_EQ(catalogue.Signature(0), SignatureInfo{});
    }
}

} // namespace
} // namespace klx
