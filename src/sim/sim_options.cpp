/*
 * Parses the simulator's comma-separated key=value settings into a SimOptions, one item at a time.
 * Fields whose keys do not appear keep the values they came in with. Each key converts its value
 * with one of the two helpers and then checks its range. The first unknown key or bad value stops
 * parsing, with a message in error. Settings applied before that point stay in options.
 */
#include "sim/sim_options.h"

#include <charconv>
#include <cstdlib>
#include <sstream>

namespace qdm {
namespace {

// Succeeds only when strtod consumed the whole text: "1.5" passes, while "1.5x" and "" fail. value
// is written even when the call fails.
bool ToDouble(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size();
}

template <typename Int>
bool ToInt(const std::string& text, Int& value) {
    // from_chars accepts no leading whitespace or plus sign and reports out-of-range values as an
    // error. So "-1" and "4294967296" both fail for the unsigned seed, and "+3" fails everywhere.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool ParseSimOptions(const std::string& text, SimOptions& options, std::string& error) {
    std::istringstream items(text);
    std::string item;
    // Empty items, as in "a=1,,b=2" or after a trailing comma, are skipped, so an empty text
    // parses to success with nothing changed.
    while (std::getline(items, item, ',')) {
        if (item.empty())
            continue;
        const auto eq = item.find('=');
        const std::string key = item.substr(0, eq);
        // An item without '=' gets an empty value, which both converters reject. So a bare "seed"
        // is reported as a bad value, not as an unknown key.
        const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        SkyOptions& sky = options.sky;
        MountOptions& mount = options.mount;
        SimFaults& faults = options.faults;
        // The 0/1 switches go through an int, so "2" converts but fails the range check and is
        // reported as a bad value.
        int flag = 0;
        bool ok = true;
        if (key == "seed") {
            // The mount's seed follows the sky's, so one setting reproduces both the star field
            // and the mount's motion.
            ok = ToInt(value, sky.seed);
            mount.seed = sky.seed;
        } else if (key == "stars") {
            // A value that converts but is out of range still fails; stars=200000 is reported as a
            // bad value.
            ok = ToInt(value, sky.starCount) && sky.starCount >= 0 && sky.starCount <= 100'000;
        } else if (key == "background") {
            ok = ToDouble(value, sky.backgroundPerSecond) && sky.backgroundPerSecond >= 0;
        } else if (key == "read-noise") {
            ok = ToDouble(value, sky.readNoise) && sky.readNoise >= 0;
        } else if (key == "hot-pixels") {
            ok = ToInt(value, sky.hotPixels) && sky.hotPixels >= 0 && sky.hotPixels <= 100'000;
        } else if (key == "noise") {
            ok = ToInt(value, flag) && (flag == 0 || flag == 1);
            sky.noise = flag == 1;
        } else if (key == "drift-x") {
            ok = ToDouble(value, mount.driftX);
        } else if (key == "drift-y") {
            ok = ToDouble(value, mount.driftY);
        } else if (key == "periodic") {
            ok = ToDouble(value, mount.periodicAmplitude);
        } else if (key == "period") {
            ok = ToDouble(value, mount.periodicSeconds) && mount.periodicSeconds >= 0;
        } else if (key == "seeing") {
            ok = ToDouble(value, mount.seeing) && mount.seeing >= 0;
        } else if (key == "no-device") {
            ok = ToInt(value, flag) && (flag == 0 || flag == 1);
            faults.noDevice = flag == 1;
        } else if (key == "fail-write-at") {
            // These transfer numbers take any unsigned value. Per SimFaults, 0 leaves the fault
            // off.
            ok = ToInt(value, faults.failWriteAt);
        } else if (key == "short-read-at") {
            ok = ToInt(value, faults.shortReadAt);
        } else if (key == "stall-read-at") {
            ok = ToInt(value, faults.stallReadAt);
        } else if (key == "disconnect-after") {
            ok = ToInt(value, faults.disconnectAfter);
        } else if (key == "cloud-at") {
            ok = ToDouble(value, faults.cloudAtSeconds) && faults.cloudAtSeconds >= 0;
        } else if (key == "cloud-for") {
            ok = ToDouble(value, faults.cloudForSeconds) && faults.cloudForSeconds >= 0;
        } else if (key == "guide-rate") {
            ok = ToDouble(value, options.equipment.rates.guide) &&
                 options.equipment.rates.guide >= 0;
        } else if (key == "guider-rotation") {
            ok = ToDouble(value, options.guiderRotationDegrees);
        } else if (key == "pty") {
            ok = ToInt(value, flag) && (flag == 0 || flag == 1);
            options.pcPty = flag == 1;
        } else {
            // Parsing stops at the first unknown key, so items after it are never read.
            error = "unknown simulator setting \"" + key + "\"";
            return false;
        }
        if (!ok) {
            error = "bad value for simulator setting \"" + key + "\": \"" + value + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace qdm
