/*
 * Records which device data a run's numbers rest on and carries that record to JSON and back.
 * describePart looks a part up by name and hashes the file it was served from, sourceJson writes
 * the gathered parts, and sourceFromJson rebuilds them from a parsed output. The two JSON
 * functions share their key names only by spelling them alike, so a key changed in one must be
 * changed in the other.
 */
#include "Fingerprint.h"

#include "Sha256.h"
#include "tessarel/DeviceDatabase.h"

namespace TessarelImpl::report {

// The name and Vccint are filled in first, so a part that cannot be opened still comes back
// usable, with an empty file and hash.
PartSource describePart(const std::string& partName, double vccintV) {
    PartSource source;
    source.part = partName;
    source.vccintV = vccintV;
    const std::unique_ptr<DevicePart> part = DevicePart::open(partName.c_str());
    if (!part)
        return source;
    // From here the part's own spelling replaces the caller's, so differently typed names for one
    // part give the same record.
    source.part = part->partName();
    source.deviceFile = part->fileName();
    // This needs `deviceFile` from the line above. The file is read at this call, and a failed
    // read leaves the hash empty, which sourceJson turns into null.
    source.sha256 = sha256OfFile(source.deviceFile).value_or("");
    return source;
}

// The ordered JSON type keeps keys in the order they are inserted, which gives outputs a stable
// layout. `devices` starts as an array, so a run without parts writes [] and not null.
nlohmann::ordered_json sourceJson(const RunSource& source) {
    nlohmann::ordered_json devices = nlohmann::ordered_json::array();
    for (const PartSource& part : source.parts) {
        // A braced list of pairs that start with a string becomes a JSON object. A default-built
        // JSON value is null, which is how an empty hash is written.
        devices.push_back({{"part", part.part},
                           {"file", part.deviceFile},
                           {"sha256", part.sha256.empty() ? nlohmann::ordered_json()
                                                          : nlohmann::ordered_json(part.sha256)},
                           {"vccint", part.vccintV}});
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["tessarel"] = source.version;
    json["devices"] = std::move(devices);
    return json;
}

namespace {

// A missing key, a value that is not a string and an `object` that is not an object all read as
// "". A null "sha256" thus comes back as the empty text that sourceJson wrote it from.
std::string textAt(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return "";
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

}  // namespace

RunSource sourceFromJson(const nlohmann::json& source) {
    RunSource run;
    run.version = textAt(source, "tessarel");
    // The key is tested before `source["devices"]` is used, because the const subscript must not
    // be given a key that is absent. Without a device list the version read so far is still
    // returned.
    if (!source.is_object() || !source.contains("devices") || !source["devices"].is_array())
        return run;
    // Every entry yields a part, even one that is not an object: its texts are then empty and its
    // Vccint stays 0.
    for (const nlohmann::json& device : source["devices"]) {
        PartSource part;
        part.part = textAt(device, "part");
        part.deviceFile = textAt(device, "file");
        part.sha256 = textAt(device, "sha256");
        // Only a JSON number is taken; a Vccint written as a string keeps the default of 0.
        if (device.is_object() && device.contains("vccint") && device["vccint"].is_number()) {
            part.vccintV = device["vccint"].get<double>();
        }
        run.parts.push_back(std::move(part));
    }
    return run;
}

}  // namespace TessarelImpl::report
