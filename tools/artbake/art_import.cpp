// Models made elsewhere, read through Assimp. Only this file sees Assimp: the
// tool alone depends on it, never the game.
#include "artbake/art_text.h"

#include <assimp/Importer.hpp>
#include <assimp/mesh.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

namespace Yx::artbake {

bool ImportModelFile(const std::string& path, uint32_t maxVertices, std::vector<ImportedVertex>& vertices,
                     std::vector<uint32_t>& indices, std::string& problem) {
    vertices.clear();
    indices.clear();
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // Assimp reads dozens of formats; the art takes the two it documents.
    if (extension != ".gltf" && extension != ".glb" && extension != ".obj") {
        problem = "is no glTF (.gltf, .glb) or OBJ (.obj) file";
        return false;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        problem = "no such file";
        return false;
    }
    Assimp::Importer importer;
    // Points and lines are sorted into meshes of their own, left out below:
    // only triangles are drawn.
    const aiScene* scene = importer.ReadFile(
        path, aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_JoinIdenticalVertices |
                  aiProcess_GenSmoothNormals | aiProcess_PreTransformVertices | aiProcess_FlipUVs |
                  aiProcess_ValidateDataStructure);
    if (scene == nullptr || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0) {
        problem = std::string("cannot be read as a model (") + importer.GetErrorString() + ")";
        return false;
    }
    size_t total = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        if ((scene->mMeshes[m]->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) != 0)
            total += scene->mMeshes[m]->mNumVertices;
    if (total > maxVertices) {
        problem = "holds " + std::to_string(total) + " vertices, more than " + std::to_string(maxVertices);
        return false;
    }
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh& mesh = *scene->mMeshes[m];
        if ((mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0 || mesh.mNormals == nullptr)
            continue;
        const auto first = uint32_t(vertices.size());
        for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
            const aiVector3D& p = mesh.mVertices[i];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                problem = "holds a position that is not a finite number";
                return false;
            }
            ImportedVertex v;
            v.position = vec3{mesh.mVertices[i].x, mesh.mVertices[i].y, mesh.mVertices[i].z};
            v.normal = vec3{mesh.mNormals[i].x, mesh.mNormals[i].y, mesh.mNormals[i].z}.SafeNormalize();
            if (mesh.mTextureCoords[0] != nullptr) {
                v.u = mesh.mTextureCoords[0][i].x;
                v.v = mesh.mTextureCoords[0][i].y;
            }
            vertices.push_back(v);
        }
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            if (face.mNumIndices != 3)
                continue;
            for (unsigned k = 0; k < 3; ++k)
                indices.push_back(first + face.mIndices[k]);
        }
    }
    if (indices.empty()) {
        problem = "holds no triangles";
        return false;
    }
    return true;
}

}  // namespace Yx::artbake
