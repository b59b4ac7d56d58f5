// The script language against Lua 5.4, the embedded language a user would otherwise
// pick. Each pair runs the same algorithm on both sides:
//   - compile a script of about 200 lines (functions, loops, branches, strings);
//   - an integer loop summing 1 .. 1,000,000 (a while loop on both sides; the script's
//     32-bit integers wrap, so Lua's sums are compared modulo 2^32);
//   - a recursive fib(20) written as a script function;
//   - string concatenation in a loop;
//   - calls of a registered native command from the script (a CScriptClient command
//     against a lua_CFunction).
// The figure to read is the ratio of the two timings of each pair.
#include "Misc/MScript.h"
#include "Misc/MScript_Builtin.h"

#include "BenchMain.h"

#include <cstdio>
#include <string>

#ifdef ZDK_HAVE_LUA
#include <lua.hpp>
#endif

namespace
{
constexpr int c_StringSteps = 5000;  // concatenations
constexpr int c_NativeCalls = 100000; // native command calls

// ---------------------------------------------------------------------------------
// The script side
// ---------------------------------------------------------------------------------
// The native command addone(i) = i + 1, and strlen(s) for the check of the concatenation.
class CBenchCommands : public CScriptClient
{
public:
	void Register(CParser& _Parser) override
	{
		_Parser.RegCommand("addone(<i_expr>)", &CBenchCommands::AddOne, eCallType_Args, SCRIPT_TYPE_INT);
		_Parser.RegCommand("strlen(<str_expr>)", &CBenchCommands::StrLen, eCallType_Args, SCRIPT_TYPE_INT);
	}
	void AddOne(const CScriptArgs& _Args, NumStrValue& _Result) { _Result.m_Int = _Args.GetInt(0) + 1; }
	void StrLen(const CScriptArgs& _Args, NumStrValue& _Result) { _Result.m_Int = _Args.GetStr(0).Len(); }
};

// A parser with the language's own commands and the bench command registered.
class CScriptHost
{
public:
	TPtr<CBasicCommands> m_spBasic;
	TPtr<CMathCommands> m_spMath;
	TPtr<CBenchCommands> m_spBench;
	TPtr<CParser> m_spParser; // released first: it refers to the clients

	CScriptHost()
	{
		m_spBasic = new CBasicCommands;
		m_spMath = new CMathCommands;
		m_spBench = new CBenchCommands;
		m_spParser = new CParser;
		m_spParser->RegClass(m_spBasic);
		m_spParser->RegClass(m_spMath);
		m_spParser->RegClass(m_spBench);
	}
	TPtr<CScript> Compile(const std::string& _Text) { return m_spParser->BuildScript(_Text.data(), int(_Text.size())); }
};

const char* const c_pScriptWork =
	"int sum(){ int s = 0; int i = 1; while (i <= 1000000) { s = s + i; i = i + 1; } return s; }\n"
	"int fib(int n){ if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
	"int fib20(){ return fib(20); }\n"
	"int concat(){ string s = \"\"; int i = 0; while (i < 5000) { s = s + \"ab\"; i = i + 1; } return strlen(s); }\n"
	"int native(){ int s = 0; int i = 0; while (i < 100000) { s = s + addone(i); i = i + 1; } return s; }\n";

// Generated source of about 200 lines: 20 functions of 10 lines each.
std::string ScriptSource()
{
	std::string Text;
	for (int f = 0; f < 20; f++)
	{
		std::string n = std::to_string(f);
		Text += "double work" + n + "(int a, double b)\n";
		Text += "{\n";
		Text += "\tint i = 0; double acc = b; string tag = \"w" + n + "\";\n";
		Text += "\twhile (i < a) {\n";
		Text += "\t\tif (i == " + n + ") acc = acc + sin(b) * 2.5; else acc = acc - cos(b) / 3.0;\n";
		Text += "\t\tif ((acc > 1000.0) || (acc < -1000.0)) acc = 0.0;\n";
		Text += "\t\ttag = tag + \"x\"; i = i + 1;\n";
		Text += "\t}\n";
		Text += "\treturn acc + a * " + n + " - (b - 1.5) * (a + 2);\n";
		Text += "}\n";
	}
	return Text;
}

// ---------------------------------------------------------------------------------
// The Lua side: the same functions
// ---------------------------------------------------------------------------------
#ifdef ZDK_HAVE_LUA
const char* const c_pLuaWork =
	"function sum() local s = 0 local i = 1 while i <= 1000000 do s = s + i i = i + 1 end return s end\n"
	"function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
	"function fib20() return fib(20) end\n"
	"function concat() local s = '' local i = 0 while i < 5000 do s = s .. 'ab' i = i + 1 end return #s end\n"
	"function native() local s = 0 local i = 0 while i < 100000 do s = s + addone(i) i = i + 1 end return s end\n";

std::string LuaSource()
{
	std::string Text;
	for (int f = 0; f < 20; f++)
	{
		std::string n = std::to_string(f);
		Text += "function work" + n + "(a, b)\n";
		Text += "\tlocal i = 0 local acc = b local tag = 'w" + n + "'\n";
		Text += "\twhile i < a do\n";
		Text += "\t\tif i == " + n + " then acc = acc + math.sin(b) * 2.5 else acc = acc - math.cos(b) / 3.0 end\n";
		Text += "\t\tif acc > 1000.0 or acc < -1000.0 then acc = 0.0 end\n";
		Text += "\t\ttag = tag .. 'x' i = i + 1\n";
		Text += "\tend\n";
		Text += "\treturn acc + a * " + n + " - (b - 1.5) * (a + 2)\n";
		Text += "end\n";
		Text += "\n";
	}
	return Text;
}

int LuaAddOne(lua_State* _pL)
{
	lua_pushinteger(_pL, luaL_checkinteger(_pL, 1) + 1);
	return 1;
}

class CLuaHost
{
public:
	lua_State* m_pL;
	CLuaHost()
	{
		m_pL = luaL_newstate();
		luaL_openlibs(m_pL);
		lua_register(m_pL, "addone", LuaAddOne);
		if (luaL_dostring(m_pL, c_pLuaWork) != LUA_OK)
			fprintf(stderr, "Lua: %s\n", lua_tostring(m_pL, -1));
	}
	~CLuaHost() { lua_close(m_pL); }
	CLuaHost(const CLuaHost&) = delete;
	CLuaHost& operator=(const CLuaHost&) = delete;

	// Calls a global function without arguments; its integer result.
	lua_Integer Call(const char* _pName)
	{
		lua_getglobal(m_pL, _pName);
		if (lua_pcall(m_pL, 0, 1, 0) != LUA_OK)
		{
			fprintf(stderr, "Lua: %s\n", lua_tostring(m_pL, -1));
			lua_pop(m_pL, 1);
			return 0;
		}
		lua_Integer v = lua_tointeger(m_pL, -1);
		lua_pop(m_pL, 1);
		return v;
	}
};
#endif

// ---------------------------------------------------------------------------------
// Script benchmarks
// ---------------------------------------------------------------------------------
// Runs one function of the work script on a fresh instance; its integer result.
class CScriptWork
{
public:
	CScriptHost m_Host;
	TPtr<CScript> m_spScript;
	int32 m_ID;
	CScriptWork()
	{
		m_spScript = m_Host.Compile(c_pScriptWork);
		m_ID = m_spScript->NewInstance();
	}
	int32 Call(const char* _pName)
	{
		NumStrValue Result;
		m_spScript->Execute(m_ID, _pName, nullptr, 0, &Result);
		return Result.m_Int;
	}
};

void BM_Script_Compile(benchmark::State& _State)
{
	CScriptHost Host;
	std::string Source = ScriptSource();
	for (auto _ : _State)
	{
		TPtr<CScript> spScript = Host.Compile(Source);
		benchmark::DoNotOptimize(spScript.Get());
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(Source.size()));
}
BENCHMARK(BM_Script_Compile)->Unit(benchmark::kMicrosecond);

void RunScript(benchmark::State& _State, const char* _pName)
{
	CScriptWork Work;
	for (auto _ : _State)
		benchmark::DoNotOptimize(Work.Call(_pName));
}

void BM_Script_SumLoop(benchmark::State& _State) { RunScript(_State, "sum"); }
void BM_Script_Fib20(benchmark::State& _State) { RunScript(_State, "fib20"); }
void BM_Script_Concat(benchmark::State& _State) { RunScript(_State, "concat"); }
void BM_Script_NativeCall(benchmark::State& _State) { RunScript(_State, "native"); }
BENCHMARK(BM_Script_SumLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_Fib20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_Concat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_NativeCall)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------
// Lua benchmarks
// ---------------------------------------------------------------------------------
#ifdef ZDK_HAVE_LUA
void BM_Lua_Compile(benchmark::State& _State)
{
	CLuaHost Host;
	std::string Source = LuaSource();
	for (auto _ : _State)
	{
		// Compiling only: the chunk is loaded and left on the stack, then dropped.
		if (luaL_loadbuffer(Host.m_pL, Source.data(), Source.size(), "bench") != LUA_OK)
			_State.SkipWithError(lua_tostring(Host.m_pL, -1));
		lua_pop(Host.m_pL, 1);
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(Source.size()));
}
BENCHMARK(BM_Lua_Compile)->Unit(benchmark::kMicrosecond);

void RunLua(benchmark::State& _State, const char* _pName)
{
	CLuaHost Host;
	for (auto _ : _State)
		benchmark::DoNotOptimize(Host.Call(_pName));
}

void BM_Lua_SumLoop(benchmark::State& _State) { RunLua(_State, "sum"); }
void BM_Lua_Fib20(benchmark::State& _State) { RunLua(_State, "fib20"); }
void BM_Lua_Concat(benchmark::State& _State) { RunLua(_State, "concat"); }
void BM_Lua_NativeCall(benchmark::State& _State) { RunLua(_State, "native"); }
BENCHMARK(BM_Lua_SumLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Fib20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Concat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_NativeCall)->Unit(benchmark::kMillisecond);
#endif

// Both sides must compute the same results: a check before anything is timed.
bool CheckSameResults()
{
	CScriptWork Work;
	int32 Sum = Work.Call("sum"), Fib = Work.Call("fib20"), Len = Work.Call("concat"), Native = Work.Call("native");
	bool bOk = (Fib == 6765) && (Len == 2 * c_StringSteps) && (Native == int32(uint32(uint64_t(c_NativeCalls) * (c_NativeCalls + 1) / 2)));
	bOk = bOk && (Sum == int32(uint32(500000500000ull)));
#ifdef ZDK_HAVE_LUA
	CLuaHost Lua;
	bOk = bOk && (int32(uint32(uint64_t(Lua.Call("sum")))) == Sum) && (Lua.Call("fib20") == Fib) &&
		  (Lua.Call("concat") == Len) &&
		  (int32(uint32(uint64_t(Lua.Call("native")))) == Native);
	std::string Source = LuaSource();
	bOk = bOk && luaL_loadbuffer(Lua.m_pL, Source.data(), Source.size(), "bench") == LUA_OK;
#endif
	if (!bOk)
		fprintf(stderr, "bench_Script: the two sides computed different results\n");
	return bOk;
}
} // namespace

int main(int _argc, char** _argv)
{
	ZDK_BENCH_SAY_PEER_MISSING(_argv[0]);
	try
	{
		if (!CheckSameResults())
			return 1;
	}
	catch (CCException& e)
	{
		fprintf(stderr, "bench_Script: %s\n", e.GetMessage());
		return 1;
	}
	benchmark::Initialize(&_argc, _argv);
	if (benchmark::ReportUnrecognizedArguments(_argc, _argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
