#pragma once
// The joint matrices of a skinned mesh, as its vertex shader takes them: for each joint, the
// joint's world transform times its inverse bind matrix, brought into the space of the mesh's
// own object. Joints are objects found by path under a skeleton root, so clips that move them
// by path move the skin; a joint whose parent is an earlier joint reuses that joint's world
// matrix instead of walking up the hierarchy again.

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/scene.h"

namespace zk {

class Skeleton {
public:
    // Resolves the joints (paths under skeletonRoot, "" for the root itself); false with *error
    // naming the first path that finds no object, or when the counts differ.
    bool bind(SceneObject& skeletonRoot, const std::vector<std::string>& jointPaths, std::vector<glm::mat4> inverseBindMatrices,
              std::string* error);
    std::size_t jointCount() const { return joints_.size(); }

    // The matrices for a mesh drawn with `meshObject`'s transform; a joint destroyed meanwhile
    // keeps its bind pose (identity).
    void computeJointMatrices(const SceneObject& meshObject, std::vector<glm::mat4>& out);

private:
    std::vector<Ref<SceneObject>> joints_;
    std::vector<int> parentJoint_;  // index of the parent among the joints, or -1
    std::vector<glm::mat4> inverseBind_;
    std::vector<glm::mat4> world_;  // joint transforms in the mesh's space
};

}  // namespace zk
