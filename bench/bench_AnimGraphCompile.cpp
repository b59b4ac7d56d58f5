// The animation-graph compiler on a generated graph of the size a full character
// reaches: 500 states of 8 actions and 6 distinct conditions each, every state the
// third level of an inheritance chain (each group of ten states inherits a MOVE state
// that inherits a BASE state; the two give 4 of the 8 actions, a local constant that
// the child overrides and conditions equal to the child's, which merge). Actions carry
// effects with parameters, one condition a property parameter; every state is a
// target, so only the group's two parents are dropped. The source is registry text
// built in memory; the compile's dump and graph file go to a temporary folder.
//   - Whole/N: what the zdk job does with a dropped source: the text parsed into a
//     registry, CXRAG_Compiler::Compile (read, process, convert, the ".log" dump, the
//     consistency check) and WriteFile of the ".xag" (goal: under 1 s at 500 states);
//   - ReadProcess/N: the text parsed, the source read and processed (inheritance,
//     target binding, condition settling, every expression, the node trees): the
//     compile up to conversion;
//   - NodeTree/N: CreateNodeTree of every kept state of a processed graph, alone.
// Each at 50, 500 and 5,000 states; the program ends with the growth of each from 50
// to 500 to 5,000 against n log n (goal: no faster), each size's time the median of
// every timed pass of its row. At 5,000 states the graph needs 40,001 actions and more
// condition nodes than the 32,767 records a table of the graph holds, so conversion
// refuses it: its Whole row is not run and its growth stops at 500 states, while
// ReadProcess and NodeTree are timed at all three sizes. The counters give the table
// sizes each graph needs. No peer library compiles these graphs: the goals are
// absolute figures (the benchmark table checks the growth as the time ratio of each
// row to the same row at a tenth of the size).
#include "BenchMain.h"

#include "XRAnimGraphCompiler.h"

#include "LogCapture.h"

#include "Misc/MRegistry.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace
{
const int g_GroupSize = 10; // states sharing one MOVE and one BASE parent

// The source text of a graph of _nStates states (a multiple of g_GroupSize).
std::string GraphText(int _nStates)
{
	std::string s;
	s.reserve(size_t(_nStates) * 1400);
	char Buf[512];
	s += "*ANIMGRAPH\n{\n*NAME Bench\n*DECLARATIONS\n{\n"
		 "*PROPERTIES { *SPEED 1 *ONGROUND 2 *WANTJUMP 3 *HEALTH 4 *AIM 5 *STAMINA 6 }\n"
		 "*OPERATORS { *\"=\" 0 *\"!=\" 1 *\">\" 2 *\"<\" 3 }\n"
		 "*EFFECTS { *SOUND 1 *DUST 2 }\n"
		 "*STATECONSTANTS { *MAXSPEED 1 *TURNRATE 2 }\n"
		 "*STATEFLAGS { *MOVING 1 *AIRBORNE 2 *CANTURN 4 }\n"
		 "*CONSTANTS { *WALKSPEED 1.5 *TIRED 0.25 *BLEND 0.2 }\n"
		 "}\n*STATES S0\n{\n";
	const auto State = [&](int _i) {
		std::string Name = "S";
		Name += std::to_string(_i % _nStates);
		return Name;
	};
	for (int g = 0; g < _nStates / g_GroupSize; g++)
	{
		// The top of the chain: dying, and a leap that uses the child's local constant.
		snprintf(Buf, sizeof(Buf),
			"*BASE%d\n{\n*FLAGSLO CANTURN\n*PRIORITY 1\n*ANIMATION 0\n*CONSTANTS { *TURNRATE %d }\n"
			"*LOCALCONSTANTS { *LIMIT 2 }\n*ACTIONS\n{\n"
			"*ACTIONDIE { *MOVETOKEN { *TARGETSTATE TERMINATE } *CONDITIONSET { *\"HEALTH < 1\" } }\n"
			"*ACTIONLEAP { *MOVETOKEN { *TARGETSTATE %s *ANIMBLENDDURATION BLEND }"
			" *CONDITIONSET { *WANTJUMP *\"SPEED > LIMIT\" } }\n}\n}\n",
			g, 90 + g % 90, State(g * g_GroupSize + 5).c_str());
		s += Buf;
		snprintf(Buf, sizeof(Buf),
			"*MOVE%d\n{\n*INHERIT BASE%d\n*FLAGSLO MOVING\n*ACTIONS\n{\n"
			"*ACTIONJUMP { *MOVETOKEN 1 { *TARGETSTATE %s *ANIMBLENDDURATION \"BLEND * 2\" }"
			" *EFFECTS { *DUST(2) *SOUND(3, 0.5) } *CONDITIONSET { *WANTJUMP *ONGROUND } }\n"
			"*ACTIONSTUMBLE { *MOVETOKEN { *TARGETSTATE %s } *CONDITIONSET { *\"STAMINA < TIRED\" *WANTJUMP } }\n"
			"}\n}\n",
			g, g, State(g * g_GroupSize).c_str(), State(g * g_GroupSize + 3).c_str());
		s += Buf;
		for (int k = 0; k < g_GroupSize; k++)
		{
			const int i = g * g_GroupSize + k;
			snprintf(Buf, sizeof(Buf),
				"*S%d\n{\n*INHERIT MOVE%d\n*ANIMATION %d { *TIMESCALE \"WALKSPEED / 1.5\" }\n"
				"*CONSTANTS { *MAXSPEED \"LIMIT * 2\" }\n*LOCALCONSTANTS { *LIMIT %d.5 }\n*ACTIONS\n{\n",
				i, g, i % 64, 1 + i % 4);
			s += Buf;
			snprintf(Buf, sizeof(Buf),
				"*ACTIONRUN { *MOVETOKEN { *TARGETSTATE %s *ANIMBLENDDURATION BLEND } *EFFECTS { *SOUND(%d, 0.25) }"
				" *CONDITIONSET { *\"SPEED > LIMIT\" *ONGROUND } }\n"
				"*ACTIONAIM { *MOVETOKEN { *TARGETSTATE %s } *EFFECTS { *DUST(1) }"
				" *CONDITIONSET { *\"AIM(%d) > 0.5\" *ONGROUND } }\n",
				State(i + 1).c_str(), i % 8, State(i + 7).c_str(), i % 4);
			s += Buf;
			snprintf(Buf, sizeof(Buf),
				"*ACTIONREST { *MOVETOKEN { *TARGETSTATE %s } *CONDITIONSET { *\"STAMINA < TIRED\" *ONGROUND } }\n"
				"*ACTIONTURN { *EXPORT *MOVETOKEN { *TARGETSTATE %s *ANIMBLENDDELAY 0.1 }"
				" *EFFECTS { *SOUND(2, 1) } *CONDITIONSET { *\"AIM(%d) > 0.5\" *\"SPEED > LIMIT\" } }\n}\n}\n",
				State(i + 13).c_str(), State(i + 31).c_str(), i % 4);
			s += Buf;
		}
	}
	s += "}\n}\n";
	return s;
}

const std::string& Text(int _nStates)
{
	static std::map<int, std::string> s_Texts;
	std::string& Text = s_Texts[_nStates];
	if (Text.empty())
		Text = GraphText(_nStates);
	return Text;
}

spCRegistry ParseRegistry(const std::string& _Text)
{
	spCRegistry spReg(new CRegistry_Dynamic);
	spReg->XRG_Parse(_Text.c_str(), _Text.c_str(), int(_Text.size()), CStr());
	return spReg;
}

// The folder the compiles write their dumps and graphs to, removed at exit.
struct CBenchFolder
{
	std::string m_Path;
	CBenchFolder()
	{
		char Template[] = "/tmp/zdk_bench_XXXXXX";
		const char* p = mkdtemp(Template);
		m_Path = p ? p : "/tmp";
	}
	~CBenchFolder()
	{
		if (m_Path != "/tmp")
		{
			std::error_code Ec;
			std::filesystem::remove_all(m_Path, Ec);
		}
	}
};

const std::string& Folder()
{
	static CBenchFolder s_Folder;
	return s_Folder.m_Path;
}

// The source's read and processing, as Compile does them before conversion.
bool ReadAndProcess(CXRAG_Compiler& _Compiler, const CRegistry* _pRoot)
{
	for (int i = 0; i < _pRoot->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pRoot->GetChild(i);
		const CStr Name = pChild->GetThisName();
		if (Name == "DECLARATIONS" && !_Compiler.ParseDeclarations(pChild))
			return false;
		if (Name == "STATES" && !_Compiler.ParseStates(pChild, false))
			return false;
	}
	return _Compiler.Process();
}

// The sizes of the tables a processed graph needs.
struct CTableSizes
{
	int m_nStates = 0, m_nActions = 1, m_nNodes = 0, m_nEffects = 0;
};

CTableSizes TableSizes(const CXRAG_Compiler& _Compiler)
{
	CTableSizes Sizes;
	Sizes.m_nStates = _Compiler.m_lpStates.Len();
	for (int s = 0; s < _Compiler.m_lpStates.Len(); s++)
	{
		const CXRAGC_State& State = *_Compiler.m_lpStates[s];
		Sizes.m_nActions += State.m_lActions.Len();
		Sizes.m_nNodes += State.m_lConditionNodes.Len();
		Sizes.m_nEffects += State.m_lEffectInstances.Len();
	}
	return Sizes;
}

void SetCounters(benchmark::State& _State, const CTableSizes& _Sizes)
{
	_State.counters["states"] = _Sizes.m_nStates;
	_State.counters["actions"] = _Sizes.m_nActions;
	_State.counters["nodes"] = _Sizes.m_nNodes;
	_State.counters["effects"] = _Sizes.m_nEffects;
}

// The compiler's error lines of a failed step, for the row's error text.
std::string Errors(const NTestSupport::CLogCapture& _Log)
{
	std::string s;
	for (const std::string& Line : _Log.Lines("(AnimGraphCompiler) ERROR: "))
	{
		if (!s.empty())
			s += " ";
		s.append(Line, 20, std::string::npos);
	}
	return s.empty() ? "failed without an error line" : s;
}

// Every timed pass of each row, in seconds, for the growth lines at exit.
struct CTimes
{
	std::map<std::string, std::map<int, std::vector<double>>> m_Series;
	std::map<int, CTableSizes> m_Sizes; // of each graph processed
	~CTimes();
};

CTimes g_Times;

double Median(std::vector<double> _l)
{
	std::sort(_l.begin(), _l.end());
	const size_t n = _l.size();
	return n % 2 ? _l[n / 2] : 0.5 * (_l[n / 2 - 1] + _l[n / 2]);
}

double NLogN(double _n)
{
	return _n * std::log(_n);
}

CTimes::~CTimes()
{
	const char* lpSeries[][2] = {
		{"Whole", "whole compile"},
		{"ReadProcess", "read and process (the compile up to conversion)"},
		{"NodeTree", "node-tree build alone"},
	};
	for (const auto& Series : lpSeries)
	{
		auto It = m_Series.find(Series[0]);
		if (It == m_Series.end())
			continue;
		const std::map<int, std::vector<double>>& Rows = It->second;
		std::string Line = std::string("growth, ") + Series[1] + ":";
		bool bMet = true;
		int nPrev = 0;
		double TPrev = 0.0;
		for (const auto& Row : Rows)
		{
			const double T = Median(Row.second);
			char Buf[160];
			if (nPrev)
			{
				const double Ratio = T / TPrev, Bound = NLogN(Row.first) / NLogN(nPrev);
				bMet = bMet && Ratio <= Bound;
				snprintf(Buf, sizeof(Buf), " -> %d states %.4g s (x%.2f, n log n x%.2f)", Row.first, T, Ratio, Bound);
			}
			else
				snprintf(Buf, sizeof(Buf), " %d states %.4g s", Row.first, T);
			Line += Buf;
			nPrev = Row.first;
			TPrev = T;
		}
		if (Rows.size() < 2)
			Line += " (one size measured, no growth)";
		else
			Line += bMet ? "; no faster than n log n: met" : "; faster than n log n: not met";
		if (!strcmp(Series[0], "Whole"))
		{
			auto Big = m_Sizes.find(5000);
			if (!Rows.count(5000) && Big != m_Sizes.end())
			{
				char Buf[256];
				snprintf(Buf, sizeof(Buf),
					"; 5,000 states need %d actions and %d condition nodes, past the %d records a table holds, so"
					" conversion refuses them: at 5,000 states only reading, processing and the node trees are timed",
					Big->second.m_nActions, Big->second.m_nNodes, int(XRAG_MAX_TABLE));
				Line += Buf;
			}
			auto Goal = Rows.find(500);
			if (Goal != Rows.end())
			{
				const double T = Median(Goal->second);
				char Buf[96];
				snprintf(Buf, sizeof(Buf), "\ngoal, 500-state whole compile under 1 s: %.3f s: %s", T, T < 1.0 ? "met" : "not met");
				Line += Buf;
			}
		}
		printf("%s\n", Line.c_str());
	}
}

double Seconds(std::chrono::steady_clock::time_point _Start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - _Start).count();
}

void BM_AnimGraphCompile_Whole(benchmark::State& _State)
{
	const int nStates = int(_State.range(0));
	const std::string& Source = Text(nStates);
	const std::string Path = Folder() + "/Graph" + std::to_string(nStates) + ".xrg";
	{
		// Once untimed: the compile must succeed, and the tables it fills are counted.
		NTestSupport::CLogCapture Log;
		spCRegistry spReg = ParseRegistry(Source);
		CXRAG_Compiler Compiler;
		if (!ReadAndProcess(Compiler, spReg->GetChild(0)))
		{
			_State.SkipWithError(Errors(Log).c_str());
			return;
		}
		SetCounters(_State, TableSizes(Compiler));
		spCXRAG spGraph = new CXRAG;
		CStr Output;
		CXRAG_Compiler Whole;
		if (!Whole.Compile(spReg->GetChild(0), spGraph, Path.c_str(), Output) || !spGraph->WriteFile(Output))
		{
			_State.SkipWithError(Errors(Log).c_str());
			return;
		}
	}
	std::vector<double>& lTimes = g_Times.m_Series["Whole"][nStates];
	for (auto _ : _State)
	{
		const auto Start = std::chrono::steady_clock::now();
		spCRegistry spReg = ParseRegistry(Source);
		spCXRAG spGraph = new CXRAG;
		CStr Output;
		CXRAG_Compiler Compiler;
		const bool bOk = Compiler.Compile(spReg->GetChild(0), spGraph, Path.c_str(), Output) && spGraph->WriteFile(Output);
		benchmark::DoNotOptimize(bOk);
		lTimes.push_back(Seconds(Start));
	}
}

void BM_AnimGraphCompile_ReadProcess(benchmark::State& _State)
{
	const int nStates = int(_State.range(0));
	const std::string& Source = Text(nStates);
	{
		NTestSupport::CLogCapture Log;
		spCRegistry spReg = ParseRegistry(Source);
		CXRAG_Compiler Compiler;
		if (!ReadAndProcess(Compiler, spReg->GetChild(0)))
		{
			_State.SkipWithError(Errors(Log).c_str());
			return;
		}
		SetCounters(_State, TableSizes(Compiler));
		g_Times.m_Sizes[nStates] = TableSizes(Compiler);
	}
	std::vector<double>& lTimes = g_Times.m_Series["ReadProcess"][nStates];
	for (auto _ : _State)
	{
		const auto Start = std::chrono::steady_clock::now();
		spCRegistry spReg = ParseRegistry(Source);
		CXRAG_Compiler Compiler;
		const bool bOk = ReadAndProcess(Compiler, spReg->GetChild(0));
		benchmark::DoNotOptimize(bOk);
		Compiler.ReleaseSource();
		lTimes.push_back(Seconds(Start));
	}
}

void BM_AnimGraphCompile_NodeTree(benchmark::State& _State)
{
	const int nStates = int(_State.range(0));
	NTestSupport::CLogCapture Log;
	spCRegistry spReg = ParseRegistry(Text(nStates));
	CXRAG_Compiler Compiler;
	if (!ReadAndProcess(Compiler, spReg->GetChild(0)))
	{
		_State.SkipWithError(Errors(Log).c_str());
		return;
	}
	const CTableSizes Sizes = TableSizes(Compiler);
	SetCounters(_State, Sizes);
	g_Times.m_Sizes[nStates] = Sizes;
	TList_Vector<CXRAGC_State*>& lpStates = Compiler.m_lpStates;
	std::vector<double>& lTimes = g_Times.m_Series["NodeTree"][nStates];
	for (auto _ : _State)
	{
		const auto Start = std::chrono::steady_clock::now();
		bool bOk = true;
		for (int s = 0; s < lpStates.Len(); s++)
			bOk = lpStates[s]->CreateNodeTree() && bOk;
		benchmark::DoNotOptimize(bOk);
		lTimes.push_back(Seconds(Start));
	}
	// The trees built again are the trees processing built.
	if (TableSizes(Compiler).m_nNodes != Sizes.m_nNodes)
		_State.SkipWithError("the node trees built again differ from the processed ones");
}
} // namespace

BENCHMARK(BM_AnimGraphCompile_Whole)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnimGraphCompile_ReadProcess)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnimGraphCompile_NodeTree)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

ZDK_BENCH_MAIN();
