// Scenes: what a recall sets in every slot (program, bypass, MIDI port and channel, key zone
// and transpose), the four input mutes and the tempo, kept under scene numbers 1 to 128 with a name
// each. User-interface thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/Transport.h"
#include "midi/KeyZone.h"

constexpr int kSceneCount = 128;
constexpr int kSceneSlots = 16;
constexpr int kSceneChains = 4;
constexpr std::size_t kSceneNameChars = 63;

struct SlotScene {
    int program = 0;
    bool bypassed = false;
    int midiSelection = -1; // port position x 16 + channel, -1 for none
    KeyZoneSetting zone;

    bool operator==(const SlotScene& o) const {
        return program == o.program && bypassed == o.bypassed && midiSelection == o.midiSelection &&
               zone == o.zone;
    }
};

struct Scene {
    std::string name;
    SlotScene slots[kSceneSlots];
    bool inputMuted[kSceneChains] = {};
    // A scene stored while the rack had a tempo holds it, and its recall sets it again; one
    // without leaves the tempo as it is.
    bool holdsTempo = false;
    TempoSetting tempo;

    bool operator==(const Scene& o) const;
};

// A scene number's place stays its own: deleting scene 3 leaves scene 4 where a foot
// controller's program change 3 finds it.
class SceneList {
  public:
    static bool validNumber(int number) { return number >= 1 && number <= kSceneCount; }

    const Scene* find(int number) const;
    // Stores the scene under the number (replacing one there); the name is cut to 63
    // characters, and an empty one becomes "Scene <number>". False for a number out of range.
    bool put(int number, Scene scene);
    bool rename(int number, const std::string& name);
    bool remove(int number);
    void clear();
    // The numbers in use, ascending.
    std::vector<int> numbers() const;
    // The lowest number not in use, 0 when all 128 are.
    int firstFree() const;
    // Counts the changes, so that a window showing the list knows when to show it anew.
    unsigned revision() const { return revision_; }

  private:
    std::unique_ptr<Scene> scenes_[kSceneCount];
    unsigned revision_ = 0;
};
