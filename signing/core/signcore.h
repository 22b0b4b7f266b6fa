#pragma once
// Signing one file into a detached or attached CMS, without the toolkit:
// the request file the window writes, the checks of the certificate, the
// signature and its output, and the answer line. The signing library runs
// it inside the full worker (with the network steps as hooks), and the
// lean worker program runs it alone for the requests that need no network.

#include "platform/crypto/core/cryptocore.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace SignCore {

// The request as the window writes it (the names of the JSON keys).
struct Request {
    std::string inputPath;
    std::string outputPath;
    std::string certificateId;
    int mode = 0;
    std::string tsaUrl;
    std::string certificatePath;
    std::string privateKeyPath;
    std::string keyPassword;
    std::string pkcs12Path;
    std::string pkcs12Password;
};

struct Result {
    bool ok = false;
    std::string error;
    std::string outputPath;
    int64_t outputSize = 0;
    std::string documentSha256; // 32 bytes, or empty
    std::string signer;
    int64_t signedAtMs = 0; // since the epoch
    int mode = 0;
};

// The steps the signing needs from outside this core.
struct Hooks {
    // The certificate a request's id names; false when none.
    std::function<bool(const std::string &id, CryptoCore::Certificate *certificate)> find;
    // The chain and revocation check of revocation mode "sign": true when
    // sound, else false with its status text. Null: not checked.
    std::function<bool(const CryptoCore::Certificate &certificate, std::string *status)> checkChain;
    // The time stamp of mode 2 (its own text for the user on failure).
    CryptoCore::TimeStamper timeStamp;
};

int64_t nowMs();

// The certificate checks, then the CMS over the content as the feed gives
// it (with its time stamp when the hooks stamp). `found`, when set, is the
// certificate already looked up.
Result signContent(const Request &request, const CryptoCore::ContentFeed &content,
    const Hooks &hooks, std::string *cms, std::string *contentSha256,
    const CryptoCore::Certificate *found = nullptr);

// Modes 0 to 3: the input read in pieces straight into the signature, the
// output written beside its place and renamed into it once complete.
Result signDetached(const Request &request, const Hooks &hooks);

// ---- JSON of the request and the answer -------------------------------------

// A JSON value, as much of it as the request needs: strings, numbers and
// booleans are kept; arrays and objects inside are read and left out.
struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string string; // UTF-8
    std::map<std::string, JsonValue> members; // the top-level object's only
};

enum class JsonRead { Object, NotObject, Unsure };

// Reads `bytes` as JSON. `Unsure` for text this small reader does not take
// (malformed, or what only the full reader decides, like a lone surrogate):
// the caller then leaves the request to the full worker.
JsonRead readJson(const std::string &bytes, JsonValue *value);

Request requestFromJson(const JsonValue &object);
// The answer line, keys in the order the toolkit's JSON writer gives them.
std::string answerLine(const Result &result);
std::string failureLine(const std::string &error);
std::string jsonString(const std::string &utf8);

// ---- where the program keeps its files ----------------------------------

// The folders of the settings, the user's data and the system's data as
// the toolkit finds them from the environment; false when the environment
// holds something this reading does not follow as the toolkit would.
struct Places {
    std::string userSettings; // …/qorl/qorl-quillop.conf
    std::string userOrganizationSettings; // …/qorl.conf
    std::vector<std::string> systemSettings; // the same under each system folder
    std::string userData; // …/qorl/qorl-quillop
    std::vector<std::string> machineData; // the same under each system data folder
};
bool findPlaces(Places *places);

// The value of `key` in section `section` of the program's settings files
// as the toolkit reads them (the user's file, then the organization's);
// `*found` false when no file sets it. False when a file holds what only
// the toolkit's reader should decide (quoting, escapes, lists, a system
// file).
bool readSetting(const Places &places, const std::string &section, const std::string &key,
    std::string *value, bool *found);

// The store folders of a store name ("CurrentUser\MY", "LocalMachine\MY");
// the user's folder is made (0700) when missing. False for another name.
bool storeFolders(
    const Places &places, const std::string &store, std::vector<std::string> *folders);

} // namespace SignCore
