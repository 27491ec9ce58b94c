// Models made elsewhere, read through Assimp. Only this file sees Assimp: the
// tool alone depends on it, never the game.
#include "artbake/art_text.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/mesh.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace Yx::artbake {

namespace {

namespace fs = std::filesystem;

// The most bytes a model file, or a file it reads (a glTF buffer), may hold:
// above what a subset's 65535 vertices take with every attribute (some
// 100 bytes each) and their triangles, far below what would take the
// import seconds and gigabytes before the vertex cap could refuse it.
constexpr uintmax_t kMaxModelBytes = uintmax_t(16) << 20;

// Whether path lies inside root (both made absolute, symbolic links
// followed, "." and ".." folded).
bool Inside(const fs::path& path, const fs::path& root) {
    std::error_code error;
    const fs::path full = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error)
        return false;
    const fs::path base = fs::weakly_canonical(fs::absolute(root, error), error);
    if (error)
        return false;
    const fs::path relative = full.lexically_relative(base);
    return !relative.empty() && *relative.begin() != ".." && !relative.is_absolute();
}

// The importer's files: only inside the art folder and within the byte cap.
// The first refusal is kept for the message.
class ArtFolderIO final : public Assimp::DefaultIOSystem {
public:
    explicit ArtFolderIO(fs::path root) : m_root(std::move(root)) {}

    bool Exists(const char* file) const override { return Allowed(file) && DefaultIOSystem::Exists(file); }
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        if (!Allowed(file)) {
            if (m_refusal.empty())
                m_refusal = std::string("reads ") + file + ", outside the art folder";
            return nullptr;
        }
        std::error_code error;
        const uintmax_t size = fs::file_size(file, error);
        if (!error && size > kMaxModelBytes) {
            if (m_refusal.empty())
                m_refusal = std::string("reads ") + file + " of " + std::to_string(size) + " bytes, more than " +
                            std::to_string(kMaxModelBytes);
            return nullptr;
        }
        return DefaultIOSystem::Open(file, mode);
    }
    const std::string& Refusal() const { return m_refusal; }

private:
    bool Allowed(const char* file) const { return file != nullptr && Inside(file, m_root); }

    fs::path m_root;
    mutable std::string m_refusal;
};

// An OBJ file's vertex positions ("v" lines), counted before the import
// builds anything.
uint64_t CountObjPositions(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint64_t count = 0;
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find_first_not_of(" \t");
        if (at != std::string::npos && at + 1 < line.size() && line[at] == 'v' &&
            (line[at + 1] == ' ' || line[at + 1] == '\t'))
            ++count;
    }
    return count;
}

// The JSON of a glTF file: the whole text of a .gltf, the first chunk of a
// .glb (its header: magic, version, length, then the chunk's length and
// type). Empty when there is none.
std::string GltfJson(const std::string& path, bool binary) {
    std::ifstream in(path, std::ios::binary);
    if (!binary)
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    uint8_t header[20] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header) || std::memcmp(header + 16, "JSON", 4) != 0)
        return {};
    const uint32_t length = uint32_t(header[12]) | uint32_t(header[13]) << 8 | uint32_t(header[14]) << 16 |
                            uint32_t(header[15]) << 24;
    std::string json(std::min<uint32_t>(length, uint32_t(kMaxModelBytes)), '\0');
    in.read(json.data(), std::streamsize(json.size()));
    json.resize(size_t(in.gcount()));
    return json;
}

// The most elements of a vertex attribute's accessor (type VEC2, VEC3 or
// VEC4) in a glTF's JSON: each is one primitive's vertex count. Indices
// (SCALAR) may pass the vertex cap and are not counted. The accessors'
// objects are found by their braces, strings skipped.
uint64_t LargestVertexAccessor(const std::string& json) {
    const size_t list = json.find("\"accessors\"");
    if (list == std::string::npos)
        return 0;
    size_t at = json.find('[', list);
    uint64_t largest = 0;
    int depth = 0;
    size_t objectStart = 0;
    for (; at != std::string::npos && at < json.size(); ++at) {
        const char c = json[at];
        if (c == '"') {
            for (++at; at < json.size() && json[at] != '"'; ++at)
                if (json[at] == '\\')
                    ++at;
        } else if (c == '{') {
            if (depth++ == 0)
                objectStart = at;
        } else if (c == '}') {
            if (--depth != 0)
                continue;
            const std::string object = json.substr(objectStart, at - objectStart + 1);
            const size_t type = object.find("\"type\"");
            const size_t count = object.find("\"count\"");
            if (type == std::string::npos || count == std::string::npos || object.find("\"VEC", type) == std::string::npos)
                continue;
            const size_t digits = object.find_first_of("0123456789", count);
            if (digits != std::string::npos)
                largest = std::max<uint64_t>(largest, std::strtoull(object.c_str() + digits, nullptr, 10));
        } else if (c == ']' && depth == 0) {
            break;
        }
    }
    return largest;
}

}  // namespace

bool ImportModelFile(const std::string& path, const std::string& artFolder, uint32_t maxVertices,
                     std::vector<ImportedVertex>& vertices, std::vector<uint32_t>& indices, std::string& problem) {
    vertices.clear();
    indices.clear();
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // Assimp reads dozens of formats; the art takes the two it documents.
    if (extension != ".gltf" && extension != ".glb" && extension != ".obj") {
        problem = "is no glTF (.gltf, .glb) or OBJ (.obj) file";
        return false;
    }
    if (!Inside(path, artFolder)) {
        problem = "lies outside the art folder";
        return false;
    }
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        problem = "no such file";
        return false;
    }
    const uintmax_t bytes = fs::file_size(path, error);
    if (error || bytes > kMaxModelBytes) {
        problem = "holds " + std::to_string(bytes) + " bytes, more than " + std::to_string(kMaxModelBytes);
        return false;
    }
    const uint64_t counted =
        extension == ".obj" ? CountObjPositions(path) : LargestVertexAccessor(GltfJson(path, extension == ".glb"));
    if (counted > maxVertices) {
        problem = "holds " + std::to_string(counted) + " vertices, more than " + std::to_string(maxVertices);
        return false;
    }
    Assimp::Importer importer;
    auto* io = new ArtFolderIO(artFolder);  // the importer owns it
    importer.SetIOHandler(io);
    // Points and lines are sorted into meshes of their own, left out below:
    // only triangles are drawn.
    const aiScene* scene = importer.ReadFile(
        path, aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_JoinIdenticalVertices |
                  aiProcess_GenSmoothNormals | aiProcess_PreTransformVertices | aiProcess_FlipUVs |
                  aiProcess_ValidateDataStructure);
    if (!io->Refusal().empty()) {
        problem = io->Refusal();
        return false;
    }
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
