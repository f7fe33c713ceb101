// The scene list: up to 128 numbered, named scenes.
#include "app/SceneList.h"

namespace {

std::string sceneName(const std::string& name, int number) {
    if (name.empty())
        return "Scene " + std::to_string(number);
    return name.substr(0, kSceneNameChars);
}

} // namespace

// The tempo counts only when held: two scenes that hold none are equal even if their stored tempos
// differ.
bool Scene::operator==(const Scene& o) const {
    if (name != o.name || holdsTempo != o.holdsTempo || (holdsTempo && tempo != o.tempo))
        return false;
    for (int i = 0; i < kSceneSlots; ++i)
        if (!(slots[i] == o.slots[i]))
            return false;
    for (int k = 0; k < kSceneChains; ++k)
        if (inputMuted[k] != o.inputMuted[k])
            return false;
    return true;
}

// The list keeps ownership. The pointer is good until that number is put again or removed, or the
// list is cleared.
const Scene* SceneList::find(int number) const {
    return validNumber(number) ? scenes_[number - 1].get() : nullptr;
}

bool SceneList::put(int number, Scene scene) {
    if (!validNumber(number))
        return false;
    scene.name = sceneName(scene.name, number);
    // A new object replaces the old one, so pointers from an earlier find of this number are dead;
    // rename changes the scene in place and keeps them good.
    scenes_[number - 1] = std::make_unique<Scene>(std::move(scene));
    ++revision_;
    return true;
}

bool SceneList::rename(int number, const std::string& name) {
    if (!validNumber(number) || !scenes_[number - 1])
        return false;
    scenes_[number - 1]->name = sceneName(name, number);
    ++revision_;
    return true;
}

bool SceneList::remove(int number) {
    if (!validNumber(number) || !scenes_[number - 1])
        return false;
    scenes_[number - 1].reset();
    ++revision_;
    return true;
}

void SceneList::clear() {
    for (std::unique_ptr<Scene>& scene : scenes_)
        scene.reset();
    // Counted once for the whole list, even when it was already empty.
    ++revision_;
}

std::vector<int> SceneList::numbers() const {
    std::vector<int> used;
    for (int i = 0; i < kSceneCount; ++i)
        if (scenes_[i])
            used.push_back(i + 1);
    return used;
}

int SceneList::firstFree() const {
    // Gaps are filled first: with 1, 2 and 4 in use this gives 3.
    for (int i = 0; i < kSceneCount; ++i)
        if (!scenes_[i])
            return i + 1;
    return 0;
}
