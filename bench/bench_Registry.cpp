// The registry against nlohmann::json, the library a user would otherwise pick for a
// tree of named settings. Both sides get the same generated document of about 1 MB
// (sections of groups of keys holding strings, integers and floats), once as registry
// text and once as JSON, and run the same steps on it:
//   - parse the text into a tree;
//   - write the tree back as indented text;
//   - look up 10,000 keys by path ("SECTION\GROUP\KEY" through Find and GetValue*,
//     with hashed children; a JSON pointer "/SECTION/GROUP/KEY" on the JSON side),
//     every path parsed at its lookup on both sides, for the text and the binary
//     forms alike;
//   - read the compiled registry from an in-memory data file (against reading the
//     document's MessagePack form) and look the same keys up in the read-only nodes.
// The figure to read is the ratio of the two timings of each pair.
#include "MDataFile.h"
#include "MFile.h"
#include "Misc/MRegistry.h"
#include "Misc/MRegistry_Compiled.h"

#include "BenchMain.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#ifdef ZDK_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

namespace
{
constexpr int c_nSections = 40;
constexpr int c_nGroups = 30;
constexpr int c_nKeyTriples = 10; // each triple: a string, an integer and a float key
constexpr int c_nLookups = 10000;

// One key of the document, with its value in both notations.
struct SKey
{
	std::string m_Section, m_Group, m_Name;
	int m_Kind; // 0 string, 1 integer, 2 float
	std::string m_Text;
};

struct SDocument
{
	std::string m_Registry; // registry text
	std::string m_Json;     // the same content as JSON
	std::vector<SKey> m_lKeys;
	std::vector<std::string> m_lRegPaths;  // c_nLookups registry paths
	std::vector<std::string> m_lJsonPaths; // the same keys as JSON pointers
	std::vector<int> m_lLookupKinds;
};

const SDocument& Document()
{
	static SDocument s_Doc;
	if (!s_Doc.m_Registry.empty())
		return s_Doc;

	std::mt19937 Rng(4711);
	std::string& Reg = s_Doc.m_Registry;
	std::string& Json = s_Doc.m_Json;
	Json += "{\n";
	char Buf[128];
	for (int s = 0; s < c_nSections; s++)
	{
		std::string Section = "SECTION_" + std::to_string(s);
		Reg += "*" + Section + "\n{\n";
		Json += "\t\"" + Section + "\": {\n";
		for (int g = 0; g < c_nGroups; g++)
		{
			std::string Group = "GROUP_" + std::to_string(g);
			Reg += "\t*" + Group + "\n\t{\n";
			Json += "\t\t\"" + Group + "\": {\n";
			for (int k = 0; k < c_nKeyTriples * 3; k++)
			{
				SKey Key;
				Key.m_Section = Section;
				Key.m_Group = Group;
				Key.m_Kind = k % 3;
				std::string RegValue;
				if (Key.m_Kind == 0)
				{
					Key.m_Name = "NAME_" + std::to_string(k / 3);
					snprintf(Buf, sizeof(Buf), "Item %u of group %d, section %d", unsigned(Rng() % 100000), g, s);
					Key.m_Text = Buf;
					RegValue = "\"" + Key.m_Text + "\"";
				}
				else if (Key.m_Kind == 1)
				{
					Key.m_Name = "COUNT_" + std::to_string(k / 3);
					Key.m_Text = std::to_string(int(Rng() % 2000000) - 1000000);
					RegValue = Key.m_Text;
				}
				else
				{
					Key.m_Name = "SCALE_" + std::to_string(k / 3);
					snprintf(Buf, sizeof(Buf), "%.4f", double(Rng() % 1000000) / 1000.0);
					Key.m_Text = Buf;
					RegValue = Key.m_Text;
				}
				Reg += "\t\t*" + Key.m_Name + " " + RegValue + "\n";
				Json += "\t\t\t\"" + Key.m_Name + "\": " + (Key.m_Kind == 0 ? "\"" + Key.m_Text + "\"" : Key.m_Text);
				Json += (k + 1 < c_nKeyTriples * 3) ? ",\n" : "\n";
				s_Doc.m_lKeys.push_back(Key);
			}
			Reg += "\t}\n";
			Json += (g + 1 < c_nGroups) ? "\t\t},\n" : "\t\t}\n";
		}
		Reg += "}\n";
		Json += (s + 1 < c_nSections) ? "\t},\n" : "\t}\n";
	}
	Json += "}\n";

	for (int i = 0; i < c_nLookups; i++)
	{
		const SKey& Key = s_Doc.m_lKeys[Rng() % s_Doc.m_lKeys.size()];
		s_Doc.m_lRegPaths.push_back(Key.m_Section + "\\" + Key.m_Group + "\\" + Key.m_Name);
		s_Doc.m_lJsonPaths.push_back("/" + Key.m_Section + "/" + Key.m_Group + "/" + Key.m_Name);
		s_Doc.m_lLookupKinds.push_back(Key.m_Kind);
	}
	return s_Doc;
}

spCRegistry ParseRegistry(const std::string& _Text)
{
	spCRegistry spReg(new CRegistry_Dynamic);
	spReg->XRG_Parse(_Text.data(), _Text.data(), int(_Text.size()), CStr(""));
	return spReg;
}

// Sums what the lookups find so that none of them can be left out.
double LookupAll(const CRegistry* _pRoot, const SDocument& _Doc)
{
	double Sum = 0;
	for (int i = 0; i < c_nLookups; i++)
	{
		const char* pPath = _Doc.m_lRegPaths[i].c_str();
		switch (_Doc.m_lLookupKinds[i])
		{
		case 0: Sum += _pRoot->GetValue(pPath).Len(); break;
		case 1: Sum += _pRoot->GetValuei(pPath); break;
		default: Sum += _pRoot->GetValuef(pPath); break;
		}
	}
	return Sum;
}

// The document compiled and stored as a data file in memory.
const TList_Vector<uint8>& CompiledBytes()
{
	static TList_Vector<uint8> s_lBytes;
	if (s_lBytes.Len())
		return s_lBytes;
	spCRegistry spReg = ParseRegistry(Document().m_Registry);
	CRegistryCompiled Compiled;
	Compiled.Compile(spReg);
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(s_lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	CDataFile DFile;
	DFile.Create(spFile, 3);
	Compiled.Write(&DFile);
	DFile.Close();
	spFile->Close();
	return s_lBytes;
}

void ReadCompiled(CRegistryCompiled& _Compiled, const TList_Vector<uint8>& _lBytes)
{
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open((void*)_lBytes.GetBasePtr(), _lBytes.Len(), _lBytes.Len());
	CDataFile DFile;
	DFile.OpenFileAtStart(spFile);
	_Compiled.Read(&DFile);
}

// ---------------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------------
void BM_Registry_Parse(benchmark::State& _State)
{
	const SDocument& Doc = Document();
	for (auto _ : _State)
	{
		spCRegistry spReg = ParseRegistry(Doc.m_Registry);
		benchmark::DoNotOptimize(spReg.Get());
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(Doc.m_Registry.size()));
}
BENCHMARK(BM_Registry_Parse)->Unit(benchmark::kMillisecond);

void BM_Registry_Write(benchmark::State& _State)
{
	spCRegistry spReg = ParseRegistry(Document().m_Registry);
	int64_t nBytes = 0;
	for (auto _ : _State)
	{
		TList_Vector<uint8> lBytes;
		{
			CCFile File;
			File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
			for (int i = 0; i < spReg->GetNumChildren(); i++)
				spReg->GetChild(i)->XRG_Write_r(&File, 0);
			File.Close();
		}
		nBytes += lBytes.Len();
		benchmark::DoNotOptimize(lBytes.GetBasePtr());
	}
	_State.SetBytesProcessed(nBytes);
}
BENCHMARK(BM_Registry_Write)->Unit(benchmark::kMillisecond);

void BM_Registry_Lookup(benchmark::State& _State)
{
	const SDocument& Doc = Document();
	spCRegistry spReg = ParseRegistry(Doc.m_Registry);
	spReg->EnableHashing(true);
	for (auto _ : _State)
		benchmark::DoNotOptimize(LookupAll(spReg, Doc));
	_State.SetItemsProcessed(int64_t(_State.iterations()) * c_nLookups);
}
BENCHMARK(BM_Registry_Lookup)->Unit(benchmark::kMicrosecond);

void BM_RegistryCompiled_Read(benchmark::State& _State)
{
	const TList_Vector<uint8>& lBytes = CompiledBytes();
	for (auto _ : _State)
	{
		CRegistryCompiled Compiled;
		ReadCompiled(Compiled, lBytes);
		benchmark::DoNotOptimize(Compiled.GetNumNodes());
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * lBytes.Len());
}
BENCHMARK(BM_RegistryCompiled_Read)->Unit(benchmark::kMillisecond);

void BM_RegistryCompiled_Lookup(benchmark::State& _State)
{
	const SDocument& Doc = Document();
	CRegistryCompiled Compiled;
	ReadCompiled(Compiled, CompiledBytes());
	// The root is an editable wrapper: it hashes its children as the editable tree does.
	spCRegistry spRoot = Compiled.GetRoot();
	spRoot->EnableHashing(false);
	for (auto _ : _State)
		benchmark::DoNotOptimize(LookupAll(spRoot, Doc));
	_State.SetItemsProcessed(int64_t(_State.iterations()) * c_nLookups);
}
BENCHMARK(BM_RegistryCompiled_Lookup)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------
// nlohmann::json
// ---------------------------------------------------------------------------------
#ifdef ZDK_HAVE_NLOHMANN_JSON
using nlohmann::json;

// The same lookups on the JSON side: each path is parsed at its lookup (into a JSON
// pointer), as the registry parses its path at each Find.
double JsonLookupAll(const json& _Root, const SDocument& _Doc)
{
	double Sum = 0;
	for (int i = 0; i < c_nLookups; i++)
	{
		const json& Value = _Root.at(json::json_pointer(_Doc.m_lJsonPaths[i]));
		switch (_Doc.m_lLookupKinds[i])
		{
		case 0: Sum += double(Value.get_ref<const std::string&>().size()); break;
		case 1: Sum += Value.get<int>(); break;
		default: Sum += Value.get<float>(); break;
		}
	}
	return Sum;
}

void BM_Json_Parse(benchmark::State& _State)
{
	const SDocument& Doc = Document();
	for (auto _ : _State)
	{
		json j = json::parse(Doc.m_Json);
		benchmark::DoNotOptimize(j.size());
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(Doc.m_Json.size()));
}
BENCHMARK(BM_Json_Parse)->Unit(benchmark::kMillisecond);

void BM_Json_Write(benchmark::State& _State)
{
	json j = json::parse(Document().m_Json);
	int64_t nBytes = 0;
	for (auto _ : _State)
	{
		std::string Text = j.dump(1, '\t');
		nBytes += int64_t(Text.size());
		benchmark::DoNotOptimize(Text.data());
	}
	_State.SetBytesProcessed(nBytes);
}
BENCHMARK(BM_Json_Write)->Unit(benchmark::kMillisecond);

// The path is parsed at each lookup, as the registry's is.
void BM_Json_Lookup(benchmark::State& _State)
{
	const SDocument& Doc = Document();
	json j = json::parse(Doc.m_Json);
	for (auto _ : _State)
		benchmark::DoNotOptimize(JsonLookupAll(j, Doc));
	_State.SetItemsProcessed(int64_t(_State.iterations()) * c_nLookups);
}
BENCHMARK(BM_Json_Lookup)->Unit(benchmark::kMicrosecond);

// The binary peer of the compiled registry: the document as MessagePack.
void BM_JsonMsgPack_Read(benchmark::State& _State)
{
	std::vector<uint8_t> lBytes = json::to_msgpack(json::parse(Document().m_Json));
	for (auto _ : _State)
	{
		json j = json::from_msgpack(lBytes);
		benchmark::DoNotOptimize(j.size());
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(lBytes.size()));
}
BENCHMARK(BM_JsonMsgPack_Read)->Unit(benchmark::kMillisecond);

// The peer of the compiled registry's lookups: the tree read from MessagePack, every
// path parsed at its lookup on both sides.
void BM_JsonMsgPack_Lookup(benchmark::State& _State)
{
	const SDocument& Doc = Document();
	json j = json::from_msgpack(json::to_msgpack(json::parse(Doc.m_Json)));
	for (auto _ : _State)
		benchmark::DoNotOptimize(JsonLookupAll(j, Doc));
	_State.SetItemsProcessed(int64_t(_State.iterations()) * c_nLookups);
}
BENCHMARK(BM_JsonMsgPack_Lookup)->Unit(benchmark::kMicrosecond);
#endif

// Both sides must read the same values: a check before anything is timed.
bool CheckSameContent()
{
	const SDocument& Doc = Document();
	spCRegistry spReg = ParseRegistry(Doc.m_Registry);
	spReg->EnableHashing(true);
	double RegSum = LookupAll(spReg, Doc);
	CRegistryCompiled Compiled;
	ReadCompiled(Compiled, CompiledBytes());
	double CompiledSum = LookupAll(Compiled.GetRoot(), Doc);
	bool bOk = (RegSum == CompiledSum);
#ifdef ZDK_HAVE_NLOHMANN_JSON
	json j = json::parse(Doc.m_Json);
	double JsonSum = JsonLookupAll(j, Doc);
	bOk = bOk && (RegSum == JsonSum);
#endif
	if (!bOk)
		fprintf(stderr, "bench_Registry: the two sides read different values\n");
	return bOk;
}
} // namespace

int main(int _argc, char** _argv)
{
	ZDK_BENCH_SAY_PEER_MISSING(_argv[0]);
	fprintf(stderr, "Document: %zu bytes of registry text, %zu bytes of JSON, %zu keys\n", Document().m_Registry.size(),
		Document().m_Json.size(), Document().m_lKeys.size());
	if (!CheckSameContent())
		return 1;
	benchmark::Initialize(&_argc, _argv);
	if (benchmark::ReportUnrecognizedArguments(_argc, _argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
