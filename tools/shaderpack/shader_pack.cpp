/*
 * Builds shader library files in memory from a text manifest, taken line by line. State blocks,
 * shader texts, register counts and sampler settings collect in maps, and a program or uber line
 * draws on what stands above it, so the order of lines matters. For such a line each stage's
 * conditional text is worked out, the g_ variables left in it get registers, and GLSL is assembled
 * with macros that map those names to register arrays. The result goes to the writer of the open
 * file. The first Failure thrown ends the run, and no files are returned.
 */
#include "shaderpack/shader_pack.h"

#include <strings.h>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "core/array.h"
#include "platform/gfx/gfx_states.h"
#include "platform/gfx/shader_blob.h"
#include "render/device/device_state_cache.h"
#include "render/device/shader_branch_flag.h"
#include "render/device/shader_id.h"
#include "render/device/shader_library_writer.h"
#include "render/device/shader_var.h"
#include "render/device/uber_shader.h"

namespace Yx::shaderpack {
namespace {

// Pairs a word of the text formats with its number. ApplyModifier matches the render state words
// without regard to case, while the sampler words in ReadManifest must match exactly.
struct ValueName {
    const char* name;
    uint32_t value;
};
constexpr ValueName kBoolValues[] = {{"false", 0}, {"true", 1}};
constexpr ValueName kCullValues[] = {{"None", 1}, {"CW", 2}, {"CCW", 3}};
constexpr ValueName kFillValues[] = {{"Point", 1}, {"Wireframe", 2}, {"Solid", 3}};
constexpr ValueName kCompareValues[] = {{"Never", 1},   {"Less", 2},     {"Equal", 3},        {"LessEqual", 4},
                                        {"Greater", 5}, {"NotEqual", 6}, {"GreaterEqual", 7}, {"Always", 8}};
constexpr ValueName kBlendValues[] = {{"Zero", 1},        {"One", 2},          {"SrcColor", 3},  {"InvSrcColor", 4},
                                      {"SrcAlpha", 5},    {"InvSrcAlpha", 6},  {"DestAlpha", 7}, {"InvDestAlpha", 8},
                                      {"DestColor", 9},   {"InvDestColor", 10}};
constexpr ValueName kBlendOpValues[] = {{"Add", 1}, {"Subtract", 2}, {"RevSubtract", 3}, {"Min", 4}, {"Max", 5}};
constexpr ValueName kStencilOpValues[] = {{"Keep", 1},    {"Zero", 2},   {"Replace", 3}, {"IncrSat", 4},
                                          {"DecrSat", 5}, {"Invert", 6}, {"Incr", 7},    {"Decr", 8}};

// A borrowed view of one of the arrays above. A default one has count 0, so the search in
// ApplyModifier ends at once and its null pointer is not read.
struct ValueTable {
    const ValueName* names;
    size_t count;
};
// Takes the length from the array type, so a value added to a table above is found without a count
// to update.
template <size_t N>
constexpr ValueTable Values(const ValueName (&names)[N]) {
    return {names, N};
}

// The word is the index into RenderStateBlock::words, and the state is what the validity check is
// asked about. The two must name the same setting.
struct StateName {
    const char* name;
    uint32_t word;
    gfx::RenderState state;
    ValueTable values;
};
// ApplyModifier searches this from the top. A row with {} takes plain numbers, while a row with a
// value table takes either a word or a number.
const StateName kStates[] = {
    {"FillMode", kRSW_FillMode, gfx::RenderState::kFillMode, Values(kFillValues)},
    {"CullMode", kRSW_CullMode, gfx::RenderState::kCullMode, Values(kCullValues)},
    {"AlphaTestEnable", kRSW_AlphaTestEnable, gfx::RenderState::kAlphaTestEnable, Values(kBoolValues)},
    {"AlphaBlendEnable", kRSW_AlphaBlendEnable, gfx::RenderState::kAlphaBlendEnable, Values(kBoolValues)},
    {"AlphaFunc", kRSW_AlphaFunc, gfx::RenderState::kAlphaFunc, Values(kCompareValues)},
    {"AlphaRef", kRSW_AlphaRef, gfx::RenderState::kAlphaRef, {}},
    {"SrcBlend", kRSW_SrcBlend, gfx::RenderState::kSrcBlend, Values(kBlendValues)},
    {"DestBlend", kRSW_DestBlend, gfx::RenderState::kDestBlend, Values(kBlendValues)},
    {"BlendOp", kRSW_BlendOp, gfx::RenderState::kBlendOp, Values(kBlendOpValues)},
    {"ColorWriteEnable", kRSW_ColourWriteEnable, gfx::RenderState::kColourWriteEnable, {}},
    {"ZEnable", kRSW_ZEnable, gfx::RenderState::kZEnable, Values(kBoolValues)},
    {"ZWriteEnable", kRSW_ZWriteEnable, gfx::RenderState::kZWriteEnable, Values(kBoolValues)},
    {"ZFunc", kRSW_ZFunc, gfx::RenderState::kZFunc, Values(kCompareValues)},
    {"StencilEnable", kRSW_StencilEnable, gfx::RenderState::kStencilEnable, Values(kBoolValues)},
    {"StencilRef", kRSW_StencilRef, gfx::RenderState::kStencilRef, {}},
    {"StencilMask", kRSW_StencilMask, gfx::RenderState::kStencilMask, {}},
    {"StencilWriteMask", kRSW_StencilWriteMask, gfx::RenderState::kStencilWriteMask, {}},
    {"StencilFunc", kRSW_StencilFunc, gfx::RenderState::kStencilFunc, Values(kCompareValues)},
    {"StencilPass", kRSW_StencilPass, gfx::RenderState::kStencilPass, Values(kStencilOpValues)},
    {"StencilFail", kRSW_StencilFail, gfx::RenderState::kStencilFail, Values(kStencilOpValues)},
    {"StencilZFail", kRSW_StencilZFail, gfx::RenderState::kStencilZFail, Values(kStencilOpValues)},
    {"TwoSidedStencilMode", kRSW_TwoSidedStencil, gfx::RenderState::kTwoSidedStencilMode, Values(kBoolValues)},
    {"CcwStencilFunc", kRSW_CcwStencilFunc, gfx::RenderState::kCcwStencilFunc, Values(kCompareValues)},
    {"CcwStencilPass", kRSW_CcwStencilPass, gfx::RenderState::kCcwStencilPass, Values(kStencilOpValues)},
    {"CcwStencilFail", kRSW_CcwStencilFail, gfx::RenderState::kCcwStencilFail, Values(kStencilOpValues)},
    {"CcwStencilZFail", kRSW_CcwStencilZFail, gfx::RenderState::kCcwStencilZFail, Values(kStencilOpValues)},
};

// Text of nothing but white space gives an empty string, which the callers use to skip blank lines
// and empty modifiers. The casts are needed because isspace is undefined for negative char values.
std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// Base 0 lets the prefix choose the base: "16" and "0x10" both give 16, and "010" gives 8. On
// failure the value is left as it was.
bool ParseNumber(const std::string& text, uint32_t& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    // The end check refuses trailing text such as "12px". strtoull accepts a minus sign and wraps
    // the result, so "-18446744073709551615" would come out as 1 and pass the range check without
    // the test for '-'.
    if (*end != '\0' || parsed > 0xFFFFFFFFull || text[0] == '-')
        return false;
    value = uint32_t(parsed);
    return true;
}

// Splits at runs of white space, so no word is empty. The callers read the first word without a
// check because they have already skipped empty lines.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// "a/b.txt" gives "a", and a bare name gives ".". A file in the root gives an empty string, which
// still works in Resolve because the slash is added there.
std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Binary mode keeps the bytes as they are, including carriage returns, which Trim and Words later
// drop as white space. An empty file is read successfully and gives empty text.
bool ReadText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// Thrown to abandon the whole pack and caught in Packer::Run. It does not derive from
// std::exception, so a handler for that type would miss it.
struct Failure {
    std::string message;
};

// Gives messages such as "pack.txt:12: unknown shader X", with the folder left out. It never
// returns, so callers may use a looked-up iterator or pointer right after the check that calls it.
[[noreturn]] void Fail(const std::string& where, uint32_t line, const std::string& what) {
    throw Failure{BaseName(where) + ":" + std::to_string(line) + ": " + what};
}

// The defines are the words after the path on the shader line. They apply in each program that
// uses this shader, on top of the program's own defines.
struct ShaderSource {
    std::string name;
    gfx::ShaderStage stage = gfx::ShaderStage::kVertex;
    std::string path;
    std::string text;
    std::vector<std::string> defines;
};

// These defaults hold for a texture that has no sampler line in the manifest.
struct SamplerSetting {
    uint32_t address = 1;  // wrap
    uint32_t filter = 2;   // linear
};

// The text is borrowed and must outlive the Bind call. Its line breaks must match the file,
// because Bind counts them to give the line in its messages.
struct Source {
    std::string where;  // file for messages
    const std::string* text;
};

// One program's parameters of one stage, in order of first use.
struct StageBinding {
    // For a constant, reg is its first register and count the number it takes. For a texture, reg
    // is the sampler unit and count is 0.
    struct Use {
        std::string name;
        ShaderVarKind kind;
        uint32_t reg;
        uint32_t count;
    };
    std::vector<Use> uses;
    // The next free register of each kind, which is also the number handed out so far. Textures
    // are not counted here, as their units come from the counter passed to Bind.
    uint32_t nextFloat = 0;
    uint32_t nextInt = 0;
    uint32_t nextBool = 0;
};

// Good for one run: the line number and the maps carry over from line to line, and Run moves the
// finished files out.
class Packer {
public:
    // The folder is computed from m_manifest, not from the moved-from parameter. This relies on
    // m_manifest being declared before m_folder, since members are initialised in order of
    // declaration.
    explicit Packer(std::string manifest) : m_manifest(std::move(manifest)), m_folder(Folder(m_manifest)) {
        m_uber.BuildBuiltIns();
    }

    PackResult Run();

private:
    void ReadManifest();
    std::string Resolve(const std::string& path) const { return path.starts_with('/') ? path : m_folder + "/" + path; }
    void ReadStates(const std::string& path);
    void AddProgram(const std::string& name, const std::string& vs, const std::string& ps, const std::string& block,
                    const std::vector<std::string>& modifiers, const std::vector<std::string>& defines,
                    uint32_t line);
    void AddUber(const std::vector<std::string>& words, uint32_t line);
    const ShaderSource& Shader(const std::string& name, gfx::ShaderStage stage, uint32_t line) const;
    void Bind(const Source& source, gfx::ShaderStage stage, StageBinding& binding, uint32_t& samplerUnit) const;
    std::vector<uint8_t> Blob(const ShaderSource& shader, const StageBinding& binding,
                              const std::vector<std::string>& defines, const std::string& samplers) const;
    uint32_t ParameterIndex(const StageBinding::Use& use);

    std::string m_manifest;
    std::string m_folder;
    // The manifest line being read, counted from 1. ReadStates also uses it when a state file
    // cannot be opened, while errors inside that file carry that file's own line.
    uint32_t m_line = 0;
    UberShaderTable m_uber;
    // Index 0 is the vertex stage and 1 the pixel stage. Without a prelude line the text stays
    // empty, and a later prelude line affects the programs after it.
    std::string m_prelude[2];
    std::string m_preludePath[2];
    std::map<std::string, RenderStateBlock> m_blocks;
    std::map<std::string, SamplerSetting> m_samplerSettings;
    std::map<std::string, uint32_t> m_registerCounts;
    std::map<std::string, ShaderSource> m_shaders;
    // The last entry is the file being filled. Its bytes stay empty until the next file line or
    // the end of the manifest.
    std::vector<PackedFile> m_files;
    // Null until the first file line, which is how AddProgram notices a program that belongs to no
    // file.
    std::unique_ptr<ShaderLibraryWriter> m_writer;
    std::map<std::string, uint32_t> m_parameters;  // of the current file
};

bool ApplyModifier(const std::string& text, RenderStateBlock& block, std::string& why);

// Turns a Failure into an error message. The files are moved into the result only after the whole
// manifest was read, so a failed run hands back no partial set.
PackResult Packer::Run() {
    PackResult result;
    try {
        ReadManifest();
        result.ok = true;
        result.files = std::move(m_files);
    } catch (const Failure& failure) {
        result.error = failure.message;
    }
    return result;
}

// Reads "block <name>" lines, each followed by "<state> = <value>" lines that change the block
// named last. Names are checked against m_blocks, so a block may not be repeated in another state
// file either.
void Packer::ReadStates(const std::string& path) {
    std::string text;
    if (!ReadText(path, text))
        Fail(m_manifest, m_line, BaseName(path) + " cannot be read");
    std::istringstream in(text);
    std::string raw;
    uint32_t line = 0;
    RenderStateBlock* current = nullptr;
    while (std::getline(in, raw)) {
        ++line;
        // Everything from '#' on is a comment. Without one, find gives npos and substr keeps the
        // whole line.
        const std::string content = Trim(raw.substr(0, raw.find('#')));
        if (content.empty())
            continue;
        const std::vector<std::string> words = Words(content);
        if (words[0] == "block") {
            if (words.size() != 2)
                Fail(path, line, "expected block <name>");
            if (m_blocks.count(words[1]) != 0)
                Fail(path, line, "block " + words[1] + " is named twice");
            // The pointer stays valid while more blocks are added, because std::map does not move
            // its elements. A block starts from the defaults, so the file needs to list just the
            // states that differ.
            current = &m_blocks[words[1]];
            *current = DefaultRenderStateBlock();
            continue;
        }
        // The pointer is local to this call, so a state file cannot go on with a block begun in an
        // earlier one.
        if (current == nullptr)
            Fail(path, line, "a state before the first block");
        std::string why;
        if (!ApplyModifier(content, *current, why))
            Fail(path, line, why);
    }
}

// Each line takes effect as it is read. Shaders, state blocks, preludes, register counts and
// sampler settings must therefore stand above the programs that need them.
void Packer::ReadManifest() {
    std::string text;
    // Thrown directly because there is no line to name yet.
    if (!ReadText(m_manifest, text))
        throw Failure{BaseName(m_manifest) + ": cannot be read"};
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        ++m_line;
        const std::string content = Trim(raw.substr(0, raw.find('#')));
        if (content.empty())
            continue;
        const std::vector<std::string> w = Words(content);
        const std::string& key = w[0];
        if (key == "prelude" && w.size() == 3 && (w[1] == "vertex" || w[1] == "pixel")) {
            const int stage = w[1] == "vertex" ? 0 : 1;
            m_preludePath[stage] = Resolve(w[2]);
            if (!ReadText(m_preludePath[stage], m_prelude[stage]))
                Fail(m_manifest, m_line, w[2] + " cannot be read");
        } else if (key == "states" && w.size() == 2) {
            ReadStates(Resolve(w[1]));
        } else if (key == "sampler" && w.size() == 4) {
            static const ValueName kAddress[] = {{"wrap", 1}, {"mirror", 2}, {"clamp", 3}, {"border", 4}};
            static const ValueName kFilter[] = {{"point", 1}, {"linear", 2}};
            // The kind test keeps a setting from being stored for a constant, where ParameterIndex
            // would never look it up.
            if (ShaderVars::FindSlot(w[1].c_str()) < 0 || ShaderVarKindOfName(w[1]) != ShaderVarKind::kTexture)
                Fail(m_manifest, m_line, w[1] + " is no texture shader variable");
            SamplerSetting setting;
            bool address = false;
            bool filter = false;
            for (const ValueName& v : kAddress)
                if (w[2] == v.name) {
                    setting.address = v.value;
                    address = true;
                }
            for (const ValueName& v : kFilter)
                if (w[3] == v.name) {
                    setting.filter = v.value;
                    filter = true;
                }
            if (!address || !filter)
                Fail(m_manifest, m_line, "expected sampler <name> clamp|wrap|mirror|border point|linear");
            // Read by ParameterIndex when a file first uses the texture. A repeated sampler line
            // replaces the earlier setting for files that have not used it yet.
            m_samplerSettings[w[1]] = setting;
        } else if (key == "registers" && w.size() == 3) {
            uint32_t count = 0;
            if (ShaderVars::FindSlot(w[1].c_str()) < 0)
                Fail(m_manifest, m_line, "unknown shader variable " + w[1]);
            // The upper bound comes from ParameterIndex, which stores the count in eight bits. 256
            // would turn into 0 there.
            if (!ParseNumber(w[2], count) || count == 0 || count > 255)
                Fail(m_manifest, m_line, "a register count is 1 to 255");
            m_registerCounts[w[1]] = count;
        } else if (key == "shader" && w.size() >= 4 && (w[2] == "vertex" || w[2] == "pixel")) {
            ShaderSource shader;
            shader.name = w[1];
            shader.stage = w[2] == "vertex" ? gfx::ShaderStage::kVertex : gfx::ShaderStage::kPixel;
            shader.path = Resolve(w[3]);
            shader.defines.assign(w.begin() + 4, w.end());
            if (!ReadText(shader.path, shader.text))
                Fail(m_manifest, m_line, w[3] + " cannot be read");
            if (m_shaders.count(shader.name) != 0)
                Fail(m_manifest, m_line, "shader " + shader.name + " is named twice");
            m_shaders[shader.name] = std::move(shader);
        } else if (key == "file" && w.size() == 2) {
            for (const PackedFile& file : m_files)
                if (file.name == w[1])
                    Fail(m_manifest, m_line, "file " + w[1] + " is named twice");
            // The previous file must be written out before the new entry is pushed, since
            // m_files.back() is the one that m_writer belongs to.
            if (m_writer != nullptr)
                m_files.back().bytes = m_writer->Write();
            m_files.push_back({w[1], {}, {}});
            m_writer = std::make_unique<ShaderLibraryWriter>();
            // The stored indexes belong to the writer just replaced. Kept, they would point at
            // parameters the new file does not have.
            m_parameters.clear();
        } else if (key == "program" && w.size() >= 5) {
            std::vector<std::string> modifiers;
            const size_t blockAt = content.find(w[4], content.find(w[3]) + w[3].size());
            std::istringstream rest(content.substr(blockAt + w[4].size()));
            std::string modifier;
            // Modifiers contain spaces, so they are split at ';' and not into words. "ZEnable =
            // false; CullMode = None;" gives two modifiers, and the empty piece after a last ';'
            // is dropped.
            while (std::getline(rest, modifier, ';'))
                if (!Trim(modifier).empty())
                    modifiers.push_back(Trim(modifier));
            // A plain program passes no defines of its own, so its conditional text depends on the
            // defines of its shader lines. AddUber adds branch and format macros here.
            AddProgram(w[1], w[2], w[3], w[4], modifiers, {}, m_line);
        } else if (key == "uber" && w.size() >= 2) {
            AddUber(w, m_line);
        } else {
            Fail(m_manifest, m_line, "unknown or short line '" + key + "'");
        }
    }
    // No further file line follows to close the last file, so it is written here. A manifest
    // without a file line leaves the writer null and gives an empty list.
    if (m_writer != nullptr)
        m_files.back().bytes = m_writer->Write();
    // Empty bytes are taken as the writer's refusal. The check covers the files together at the
    // end, so the message has the file's name but no manifest line.
    for (const PackedFile& file : m_files)
        if (file.bytes.empty())
            throw Failure{file.name + ": the writer refused the file"};
}

// Returns a reference into m_shaders, which stays valid while other shaders are added. The stage
// test stops a pixel shader from being used in the vertex place and the reverse.
const ShaderSource& Packer::Shader(const std::string& name, gfx::ShaderStage stage, uint32_t line) const {
    auto found = m_shaders.find(name);
    if (found == m_shaders.end())
        Fail(m_manifest, line, "unknown shader " + name);
    if (found->second.stage != stage)
        Fail(m_manifest, line, "shader " + name + " is of the other stage");
    return found->second;
}

// Builds one permutation of an uber shader and passes it on as an ordinary program. It starts from
// the shader's defaults and lets each chosen branch replace the shaders, state block or vertex
// format and add a modifier and a macro.
void Packer::AddUber(const std::vector<std::string>& words, uint32_t line) {
    const ShaderId* kind = ShaderId::FindBuiltIn(words[1].c_str());
    const UberShader* uber = kind != nullptr ? m_uber.Get(kind->id) : nullptr;
    if (uber == nullptr)
        Fail(m_manifest, line, words[1] + " is no uber shader");
    uint64_t key = 0;
    for (size_t i = 2; i < words.size(); ++i) {
        // The manifest leaves out the underscore that flag names begin with, so the word "Skin"
        // looks for "_Skin". A flag that exists but is no branch of this uber shader is refused as
        // well.
        const ShaderBranchFlag* flag = ShaderBranchFlag::Find(("_" + words[i]).c_str());
        if (flag == nullptr || uber->BranchOfFlag(flag->id) == kNoUberShaderBranch)
            Fail(m_manifest, line, words[1] + " has no branch " + words[i]);
        // Each branch is one bit, so neither the order of the words nor a repeated word changes
        // the key.
        key |= ShaderBranchBit(flag->id);
    }
    std::string vs = uber->DefaultVertexShader;
    std::string ps = uber->DefaultPixelShader;
    std::string block = uber->DefaultStateBlock;
    std::vector<std::string> modifiers;
    // The default modifier goes in first. Modifiers are applied in list order, so a branch that
    // sets the same state overrides it.
    if (uber->DefaultModifiers != nullptr)
        modifiers.push_back(uber->DefaultModifiers);
    const char* format = uber->DefaultVertexFormat;
    std::vector<std::string> defines;
    // Goes through the branches in the table's order, not the manifest's. When two chosen branches
    // both replace the pixel shader, the one later in the table wins.
    for (uint32_t i = 0; i < uber->BranchCount(); ++i) {
        const UberShaderBranch& branch = uber->Branch(i);
        if ((key & ShaderBranchBit(branch.flag->id)) == 0)
            continue;
        // The flag's name follows directly, so a flag "_Skin" gives the macro YX_BRANCH_Skin.
        defines.push_back(std::string("YX_BRANCH") + branch.flag->name);
        if (branch.VertexShader != nullptr)
            vs = branch.VertexShader;
        if (branch.PixelShader != nullptr)
            ps = branch.PixelShader;
        if (branch.StateBlock != nullptr)
            block = branch.StateBlock;
        if (branch.Modifier != nullptr)
            modifiers.push_back(branch.Modifier);
        if (branch.VertexFormat != nullptr)
            format = branch.VertexFormat;
    }
    // Done after the loop so that a single format macro is defined, for the format that won. The
    // prefix is ten characters long: "kVERTTYPE_Foo" gives YX_FORMAT_Foo.
    if (format != nullptr) {
        std::string name = format;
        if (name.rfind("kVERTTYPE_", 0) == 0)
            name = name.substr(10);
        defines.push_back("YX_FORMAT_" + name);
    }
    // The name is derived from the key, so two uber lines with the same branches in another order
    // get the same name, and AddProgram refuses the second.
    AddProgram(uber->PermutationName(key), vs, ps, block, modifiers, defines, line);
}

// Scans the text for names that begin with g_ and gives each new one the next free register of its
// kind. It runs on the prelude and then on the shader with the same binding, so the prelude's
// variables come first and shared ones are bound once.
void Packer::Bind(const Source& source, gfx::ShaderStage stage, StageBinding& binding, uint32_t& samplerUnit) const {
    const bool vertex = stage == gfx::ShaderStage::kVertex;
    const uint32_t floatLimit = vertex ? gfx::kVertexFloatRegisters : gfx::kPixelFloatRegisters;
    const std::string& text = *source.text;
    uint32_t line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            continue;
        }
        // Accepts "g_" at the start of an identifier only. In "bg_x" or "_g_x" the character
        // before it belongs to the same identifier, so neither counts.
        const bool starts = c == 'g' && i + 1 < text.size() && text[i + 1] == '_' &&
                            (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'));
        if (!starts)
            continue;
        size_t end = i;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
            ++end;
        const std::string name = text.substr(i, end - i);
        // The loop adds one, so the scan goes on at the character after the name. A line break
        // there is still seen and counted.
        i = end - 1;
        bool known = false;
        for (const StageBinding::Use& use : binding.uses)
            known = known || use.name == name;
        if (known)
            continue;
        // Every identifier that begins with g_ must be a known shader variable, so a local
        // variable with such a name stops the pack too.
        if (ShaderVars::FindSlot(name.c_str()) < 0)
            Fail(source.where, line, "unknown shader variable " + name);
        StageBinding::Use use{name, ShaderVarKindOfName(name), 0, 1};
        switch (use.kind) {
            case ShaderVarKind::kFloat: {
                auto count = m_registerCounts.find(name);
                // A registers line decides first. Otherwise a name beginning with g_m takes four
                // registers and any other takes one.
                use.count = count != m_registerCounts.end() ? count->second : (name.rfind("g_m", 0) == 0 ? 4u : 1u);
                // With no registers lines, g_mA, g_vB and g_fC in this order get registers 0, 4
                // and 5, and nextFloat ends at 6.
                use.reg = binding.nextFloat;
                binding.nextFloat += use.count;
                // Tested after adding, so a variable that ends exactly at the limit still fits.
                if (binding.nextFloat > floatLimit)
                    Fail(source.where, line, "the float registers run out at " + name);
                break;
            }
            case ShaderVarKind::kInt:
                use.reg = binding.nextInt++;
                if (binding.nextInt > gfx::kIntRegisters)
                    Fail(source.where, line, "the integer registers run out at " + name);
                break;
            case ShaderVarKind::kBool:
                use.reg = binding.nextBool++;
                if (binding.nextBool > gfx::kBoolRegisters)
                    Fail(source.where, line, "the boolean registers run out at " + name);
                break;
            case ShaderVarKind::kTexture:
                if (vertex)
                    Fail(source.where, line, "vertex programs sample no textures: " + name);
                // A texture takes a sampler unit and no constant registers. This 0 also becomes
                // the register count of its parameter.
                use.count = 0;
                use.reg = samplerUnit++;
                if (samplerUnit > kShaderSamplerCount)
                    Fail(source.where, line, "the samplers run out at " + name);
                break;
        }
        binding.uses.push_back(use);
    }
}

// The text without its comments, line breaks kept.
std::string WithoutComments(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "//") == 0) {
            // This loop stops on the line break, which the outer loop then steps over, so the
            // break is written out by hand below. At the end of the text there is none to write.
            while (i < text.size() && text[i] != '\n')
                ++i;
            if (i < text.size())
                out += '\n';
        } else if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? text.size() : end + 2;
            for (size_t k = i; k < stop; ++k)
                if (text[k] == '\n')
                    out += '\n';
            // One less than the end, because the loop adds one.
            i = stop - 1;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The text a compiler sees with the given macros defined: comments go, and
// lines inside a conditional block that cannot be active are blanked (line
// breaks kept, so that line numbers stay). #ifdef and #ifndef are decided;
// any other condition counts as possibly true, as do both of its branches,
// so that no variable a compiled program may use is left out.
std::string ActiveText(const std::string& source, std::set<std::string> defined) {
    // Comments go first, so that a directive inside one is not obeyed and a g_ name inside one
    // binds no register.
    const std::string text = WithoutComments(source);
    // One entry for each open conditional, innermost last. The parent flag keeps every branch
    // nested in left-out text inactive, whatever its own condition says.
    struct Level {
        bool active;   // this branch may be compiled
        bool decided;  // the condition was known
        bool parent;   // the enclosing text may be compiled
    };
    std::vector<Level> levels;
    std::string out;
    out.reserve(text.size());
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Taken before the directive below changes the levels, so a directive line is itself kept
        // or blanked by the state that held before it.
        const bool active = levels.empty() || levels.back().active;
        std::istringstream words(line);
        std::string directive;
        std::string name;
        words >> directive >> name;
        if (directive == "#ifdef" || directive == "#ifndef") {
            const bool set = defined.count(name) != 0;
            levels.push_back({active && (directive == "#ifdef" ? set : !set), true, active});
        } else if (directive == "#if") {
            levels.push_back({active, false, active});
        } else if (directive == "#elif" && !levels.empty()) {
            // After an #ifdef whose macro is set, this branch is left out; after one whose macro
            // is not set, it may be compiled. Its own condition is not evaluated, so the level
            // then counts as undecided.
            levels.back().active = levels.back().parent && (!levels.back().decided || !levels.back().active);
            levels.back().decided = false;
        } else if (directive == "#else" && !levels.empty()) {
            // A decided condition is reversed. After a plain #if, which is undecided, both
            // branches stay in as long as the enclosing text does.
            levels.back().active = levels.back().parent && (!levels.back().decided || !levels.back().active);
        } else if (directive == "#endif" && !levels.empty()) {
            levels.pop_back();
        } else if (active && directive == "#define" && !name.empty()) {
            // Lets a macro defined in the text itself decide the #ifdef and #ifndef lines after
            // it.
            defined.insert(name);
        }
        if (active)
            out += line;
        out += '\n';
    }
    return out;
}

// Writes the macro that lets shader text use a variable's name while the value sits in a register
// array. A float g_fX in register 5 becomes that array's element [5].x.
std::string Alias(const StageBinding::Use& use, bool vertex) {
    const std::string floats = vertex ? gfx::kVertexFloatArray : gfx::kPixelFloatArray;
    const std::string ints = vertex ? gfx::kVertexIntArray : gfx::kPixelIntArray;
    const std::string bools = vertex ? gfx::kVertexBoolArray : gfx::kPixelBoolArray;
    const std::string r = std::to_string(use.reg);
    std::string value;
    switch (use.kind) {
        case ShaderVarKind::kFloat:
            // The count matters as well as the name. A g_m variable with a registers line of 8
            // takes the indexed form g_mName(i) below instead of a matrix.
            if (use.name.rfind("g_m", 0) == 0 && use.count == 4) {
                // Register i is the matrix's row i; GLSL's constructor takes
                // columns, so M * v is the row vector v times the matrix.
                value = "mat4(" + floats + "[" + r + "], " + floats + "[" + std::to_string(use.reg + 1) + "], " +
                        floats + "[" + std::to_string(use.reg + 2) + "], " + floats + "[" +
                        std::to_string(use.reg + 3) + "])";
            } else if (use.count > 1) {
                // An array variable: g_vName(i) is its register i.
                return "#define " + use.name + "(i) " + floats + "[" + r + " + (i)]\n";
            } else if (use.name.rfind("g_f", 0) == 0) {
                // A single number still occupies a whole four-component register, so its first
                // component is picked out.
                value = floats + "[" + r + "].x";
            } else {
                value = floats + "[" + r + "]";
            }
            break;
        case ShaderVarKind::kInt:
            value = ints + "[" + r + "].x";
            break;
        case ShaderVarKind::kBool:
            // The register block holds booleans as integers, so the comparison is what yields a
            // GLSL bool. The parentheses keep it in one piece inside a larger expression such as
            // !g_bX.
            value = "(" + bools + "[" + r + "].x != 0)";
            break;
        case ShaderVarKind::kTexture:
            // Must give the same name as the sampler uniform that AddProgram declares: the prefix
            // followed by the unit.
            value = gfx::kSamplerPrefix + r;
            break;
    }
    return "#define " + use.name + " " + value + "\n";
}

// Puts together the GLSL of one stage: version, macros, register block, samplers, variable
// aliases, prelude, shader. The complete shader text goes in, not the reduced text that Bind saw,
// so the same macros must be defined here as in AddProgram's stageText.
std::vector<uint8_t> Packer::Blob(const ShaderSource& shader, const StageBinding& binding,
                                  const std::vector<std::string>& defines, const std::string& samplers) const {
    const bool vertex = shader.stage == gfx::ShaderStage::kVertex;
    // GLSL allows nothing but comments and white space before #version, so this has to stay the
    // first line.
    std::string text = "#version 330 core\n";
    text += vertex ? "#define YX_VERTEX_STAGE 1\n" : "#define YX_PIXEL_STAGE 1\n";
    for (const std::string& define : defines)
        text += "#define " + define + " 1\n";
    for (const std::string& define : shader.defines)
        text += "#define " + define + " 1\n";
    // Under std140 both vec4 and ivec4 array elements take 16 bytes, so float register i lies at
    // byte 16 * i and the integers follow directly after the floats. The arrays are declared at
    // full size, so the layout does not depend on which variables a program uses.
    text += std::string("layout(std140) uniform ") + (vertex ? gfx::kVertexRegisterBlock : gfx::kPixelRegisterBlock) +
            " {\n    vec4 " + (vertex ? gfx::kVertexFloatArray : gfx::kPixelFloatArray) + "[" +
            std::to_string(vertex ? gfx::kVertexFloatRegisters : gfx::kPixelFloatRegisters) + "];\n    ivec4 " +
            (vertex ? gfx::kVertexIntArray : gfx::kPixelIntArray) + "[" + std::to_string(gfx::kIntRegisters) +
            "];\n    ivec4 " + (vertex ? gfx::kVertexBoolArray : gfx::kPixelBoolArray) + "[" +
            std::to_string(gfx::kBoolRegisters) + "];\n};\n";
    text += samplers;
    // The aliases must stand before the prelude and the shader, as a macro replaces only the text
    // after it.
    for (const StageBinding::Use& use : binding.uses)
        text += Alias(use, vertex);
    text += m_prelude[vertex ? 0 : 1];
    // Keeps the shader's first line apart from a prelude that does not end in a line break.
    text += "\n";
    text += shader.text;
    Array<uint8_t> blob;
    if (!gfx::WriteShaderBlob(shader.stage, text.data(), uint32_t(text.size()), blob))
        Fail(shader.path, 1, "the text is too long for a shader");
    return std::vector<uint8_t>(blob.begin(), blob.end());
}

// Gives the index of a variable in the current file and adds it at its first use. Programs of one
// file that name the same variable therefore share one parameter, and a texture also gets one
// sampler entry.
uint32_t Packer::ParameterIndex(const StageBinding::Use& use) {
    auto found = m_parameters.find(use.name);
    if (found != m_parameters.end())
        return found->second;
    ShaderParameterDesc parameter;
    parameter.name = use.name;
    // Converts by number, so the two enums have to number their kinds alike.
    parameter.kind = ShaderParameterKind(uint8_t(use.kind));
    parameter.registerCount = uint8_t(use.count);
    const uint32_t index = m_writer->AddParameter(parameter);
    if (use.kind == ShaderVarKind::kTexture) {
        ShaderSamplerDesc sampler;
        sampler.name = use.name;
        SamplerSetting setting;
        auto configured = m_samplerSettings.find(use.name);
        if (configured != m_samplerSettings.end())
            setting = configured->second;
        // Address U, V, W, border colour, mag, min, mip filter.
        const uint32_t states[7] = {setting.address, setting.address, setting.address, 0,
                                    setting.filter,  setting.filter,  0};
        // A sampler line with clamp and point gives 3, 3, 3, 0, 1, 1, 0. One address mode serves
        // all three directions, and one filter serves both magnifying and minifying.
        std::copy(states, states + 7, sampler.states);
        m_writer->AddSampler(sampler);
    }
    m_parameters[use.name] = index;
    return index;
}

// Checks the names, builds the state block, binds both stages, then writes the two blobs and hands
// the program to the writer. A failure on the way ends the whole pack, so parameters already added
// need no undoing.
void Packer::AddProgram(const std::string& name, const std::string& vs, const std::string& ps,
                        const std::string& block, const std::vector<std::string>& modifiers,
                        const std::vector<std::string>& defines, uint32_t line) {
    if (m_writer == nullptr)
        Fail(m_manifest, line, "a program before the first file");
    // The name must leave room for a terminating zero in the record's fixed array, hence >= and
    // not >.
    if (name.size() >= sizeof(ShaderProgramRecord{}.name))
        Fail(m_manifest, line, "the program name " + name + " is too long");
    // Looks through every file of the pack, not just the open one, so a program name is unique
    // across them all.
    for (const PackedFile& file : m_files)
        for (const std::string& known : file.programs)
            if (known == name)
                Fail(m_manifest, line, "program " + name + " is named twice");
    const ShaderSource& vertex = Shader(vs, gfx::ShaderStage::kVertex, line);
    const ShaderSource& pixel = Shader(ps, gfx::ShaderStage::kPixel, line);
    auto found = m_blocks.find(block);
    if (found == m_blocks.end())
        Fail(m_manifest, line, "unknown state block " + block);

    ShaderProgramDesc program;
    program.name = name;
    // Works on a copy, so the modifiers below change this program and not the named block that
    // others may use.
    program.stateBlock = found->second;
    // Applied in order, so the later of two modifiers for the same state wins.
    for (const std::string& modifier : modifiers) {
        std::string why;
        if (!ApplyModifier(modifier, program.stateBlock, why))
            Fail(m_manifest, line, why);
    }
    StageBinding vertexBinding;
    StageBinding pixelBinding;
    // One counter for both stages. Bind refuses textures in vertex text, so the pixel stage still
    // starts at unit 0.
    uint32_t units = 0;
    // Only what each stage compiles binds registers: a variable of a branch
    // the program leaves out (the skinning palette of a rigid mesh) would be
    // uploaded at every draw for nothing.
    auto stageText = [&](const std::string& text, const ShaderSource& shader, const char* stageMacro) {
        // The same three sources of macros that Blob writes out: the program's defines, the
        // shader's defines and the stage macro. If they differed, a branch could be compiled whose
        // variables have no register.
        std::set<std::string> defined(defines.begin(), defines.end());
        defined.insert(shader.defines.begin(), shader.defines.end());
        defined.insert(stageMacro);
        return ActiveText(text, std::move(defined));
    };
    // Kept in named variables because each Source below holds just a pointer to its text.
    const std::string vertexPrelude = stageText(m_prelude[0], vertex, "YX_VERTEX_STAGE");
    const std::string vertexText = stageText(vertex.text, vertex, "YX_VERTEX_STAGE");
    const std::string pixelPrelude = stageText(m_prelude[1], pixel, "YX_PIXEL_STAGE");
    const std::string pixelText = stageText(pixel.text, pixel, "YX_PIXEL_STAGE");
    // The prelude goes before the shader, and each call carries its own path, so an error names
    // the file that the line belongs to.
    Bind({m_preludePath[0], &vertexPrelude}, gfx::ShaderStage::kVertex, vertexBinding, units);
    Bind({vertex.path, &vertexText}, gfx::ShaderStage::kVertex, vertexBinding, units);
    Bind({m_preludePath[1], &pixelPrelude}, gfx::ShaderStage::kPixel, pixelBinding, units);
    Bind({pixel.path, &pixelText}, gfx::ShaderStage::kPixel, pixelBinding, units);

    std::string samplers;
    // Pixel variables are looked up before vertex ones, so those new to the file get the lower
    // parameter indexes.
    for (const StageBinding::Use& use : pixelBinding.uses) {
        const uint16_t parameter = uint16_t(ParameterIndex(use));
        if (use.kind == ShaderVarKind::kTexture) {
            // The sampler type comes from the name alone: one that contains "Cube", with that
            // capital, is declared as samplerCube.
            const bool cube = use.name.find("Cube") != std::string::npos;
            samplers += std::string("uniform ") + (cube ? "samplerCube " : "sampler2D ") + gfx::kSamplerPrefix +
                        std::to_string(use.reg) + ";\n";
            program.samplers.push_back({parameter, uint16_t(use.reg)});
            // One bit for each unit in use, so units 0 and 1 give a mask of 3.
            program.samplerMask = uint16_t(program.samplerMask | (1u << use.reg));
        } else {
            program.pixelConstants.push_back({parameter, uint16_t(use.reg)});
        }
    }
    // No test for textures is needed here, since Bind has already refused them in the vertex
    // stage.
    for (const StageBinding::Use& use : vertexBinding.uses)
        program.vertexConstants.push_back({uint16_t(ParameterIndex(use)), uint16_t(use.reg)});
    program.vertexBlob = Blob(vertex, vertexBinding, defines, "");
    program.pixelBlob = Blob(pixel, pixelBinding, defines, samplers);
    m_writer->AddProgram(program);
    // Recorded so that the duplicate check above finds it for later programs.
    m_files.back().programs.push_back(name);
}

// Parses one "<state> = <value>" and sets that word of the block. "cullmode = none" sets the cull
// mode word to 1. On failure it returns false with the reason in why and leaves the block
// unchanged.
bool ApplyModifier(const std::string& text, RenderStateBlock& block, std::string& why) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        why = "expected <state> = <value> in '" + text + "'";
        return false;
    }
    const std::string name = Trim(text.substr(0, equals));
    const std::string valueText = Trim(text.substr(equals + 1));
    for (const StateName& state : kStates) {
        if (strcasecmp(state.name, name.c_str()) != 0)
            continue;
        uint32_t value = 0;
        // A number is tried first and is allowed for states with named values too, so "CullMode =
        // 2" means the same as "CullMode = CW".
        bool parsed = ParseNumber(valueText, value);
        for (size_t i = 0; !parsed && i < state.values.count; ++i) {
            if (strcasecmp(state.values.names[i].name, valueText.c_str()) == 0) {
                value = state.values.names[i].value;
                parsed = true;
            }
        }
        // A number that parses may still be outside what the state allows, so it is checked before
        // the block is touched.
        if (!parsed || !gfx::IsRenderStateValueValid(state.state, value)) {
            why = "'" + valueText + "' is no value of " + state.name;
            return false;
        }
        block.words[state.word] = value;
        return true;
    }
    why = "unknown render state " + name;
    return false;
}

}  // namespace

// Each call makes its own Packer, so nothing read from one manifest carries over to the next.
PackResult PackShaders(const std::string& manifestPath) { return Packer(manifestPath).Run(); }

// Makes the parser above usable outside this unit, with the same spelling rules and checks that
// state files and program lines get.
bool ApplyStateModifier(const std::string& text, RenderStateBlock& block, std::string& why) {
    return ApplyModifier(text, block, why);
}

}  // namespace Yx::shaderpack
