/*
 * Binds a skin's joints to scene objects once, then works out their matrices from the objects'
 * current transforms on each call. bind() must succeed before computeJointMatrices() has joints to
 * work on, and the four member arrays share one index per joint.
 */
#include "platform/animation/skeleton.h"

namespace zk {

bool Skeleton::bind(SceneObject& skeletonRoot, const std::vector<std::string>& jointPaths, std::vector<glm::mat4> inverseBindMatrices,
                    std::string* error) {
    // No matrices at all means identity for every joint; any other difference in count is an
    // error.
    if (inverseBindMatrices.empty()) inverseBindMatrices.assign(jointPaths.size(), glm::mat4(1.0f));
    if (inverseBindMatrices.size() != jointPaths.size()) {
        if (error) *error = "a skin has " + std::to_string(jointPaths.size()) + " joints and " +
                            std::to_string(inverseBindMatrices.size()) + " inverse bind matrices";
        return false;
    }
    std::vector<Ref<SceneObject>> joints;
    std::vector<int> parents;
    for (const auto& path : jointPaths) {
        SceneObject* joint = path.empty() ? &skeletonRoot : skeletonRoot.findChild(path);
        if (!joint) {
            if (error) *error = "a skin's joint \"" + path + "\" is not under \"" + skeletonRoot.path() + "\"";
            return false;
        }
        int parent = -1;
        // Only joints already resolved are searched, so a parent's index is always lower than its
        // child's. A parent listed later leaves -1, which costs a full hierarchy walk but gives
        // the same matrix.
        for (std::size_t j = 0; j < joints.size(); ++j)
            if (joints[j].get() == joint->parent()) parent = static_cast<int>(j);
        joints.emplace_back(joint);
        parents.push_back(parent);
    }
    // Members change only after every check has passed, so a failed bind() leaves an earlier
    // binding intact.
    joints_ = std::move(joints);
    parentJoint_ = std::move(parents);
    inverseBind_ = std::move(inverseBindMatrices);
    world_.assign(joints_.size(), glm::mat4(1.0f));
    return true;
}

void Skeleton::computeJointMatrices(const SceneObject& meshObject, std::vector<glm::mat4>& out) {
    // Joint transforms are made in the mesh's space at once: a joint under another joint only
    // adds its local matrix.
    const glm::mat4 toMesh = meshObject.transform().worldToLocalMatrix();
    out.resize(joints_.size());
    for (std::size_t i = 0; i < joints_.size(); ++i) {
        SceneObject* joint = joints_[i].get();
        if (!joint) {
            out[i] = glm::mat4(1.0f);
            continue;
        }
        const int parent = parentJoint_[i];
        // The parent's entry was computed earlier in this same loop, thanks to its lower index.
        world_[i] = parent >= 0 ? world_[static_cast<std::size_t>(parent)] * joint->transform().localMatrix()
                                : toMesh * joint->transform().localToWorldMatrix();
        out[i] = world_[i] * inverseBind_[i];
    }
}

}  // namespace zk
