// Server scripts: the parser with the standard and the server's commands, compiling,
// running and resuming, the current script while runs nest, and what an exception
// inside a run leaves.
#include "ServerTestSupport.h"

using namespace NServerTest;
using NTestSupport::MessageOf;

namespace
{
class ServerScripts : public ServerWorld
{
public:
	void SetUp() override
	{
		ServerWorld::SetUp();
		// Without this call Script_Compile and Script_Run throw "No parser.", as the bare server
		// in a later test shows.
		S()->Script_Init();
	}
};
} // namespace

TEST_F(ServerScripts, AWaitingScriptRunsOnceUntilARefreshFinishesIt)
{
	// The wait comes before srv_note, so the first run ends with nothing noted and the note can
	// only come from the refresh.
	TPtr<CWS_CompiledScript> spScript = S()->Script_Compile("void main(){ wait(1); srv_note; }");
	ASSERT_NE(spScript.Get(), nullptr);
	EXPECT_GT(spScript->m_iInstance, 0);
	// False means that the script has not finished. It stays marked as running, with 3 and 4 kept
	// in its context.
	EXPECT_FALSE(S()->Script_Run(spScript, 3, 4));
	EXPECT_EQ(spScript->m_bRunning, 1);
	EXPECT_EQ(spScript->m_Context[0], 3);
	EXPECT_EQ(spScript->m_Context[1], 4);
	// A script is current only while it executes, not while it waits.
	EXPECT_EQ(S()->Script_GetCurrent(), nullptr);
	std::string Message;
	// The refused run must leave the waiting one untouched, or the refresh below could not finish
	// it.
	EXPECT_EQ(OperationOf([&] { S()->Script_Run(spScript, 0, 0); }, &Message), "Script_Execute");
	EXPECT_EQ(Message, "Script is already running.");
	EXPECT_EQ(spScript->m_bRunning, 1);

	EXPECT_TRUE(S()->Script_Refresh(spScript));
	EXPECT_EQ(spScript->m_bRunning, 0);
	EXPECT_EQ(S()->m_lpCurrentSeen, std::vector<CWS_CompiledScript*>{spScript.Get()});
	// Not running: a refresh does nothing, and a new run is accepted.
	EXPECT_FALSE(S()->Script_Refresh(spScript));
	EXPECT_EQ(S()->m_lpCurrentSeen.size(), 1u);
	EXPECT_FALSE(S()->Script_Run(spScript, 0, 0));
	EXPECT_FALSE(S()->Script_Refresh(nullptr));
}

TEST_F(ServerScripts, ACommandSeesTheInnerScriptWhileItRunsAndTheOuterAfter)
{
	TPtr<CWS_CompiledScript> spOuter = S()->Script_Compile("void main(){ srv_note; srv_inner; srv_note; }");
	S()->m_spInner = S()->Script_Compile("void main(){ srv_note; }");
	ASSERT_NE(spOuter.Get(), nullptr);
	ASSERT_NE(S()->m_spInner.Get(), nullptr);
	EXPECT_TRUE(S()->Script_Run(spOuter, 0, 0));
	CWS_CompiledScript* pOuter = spOuter.Get();
	CWS_CompiledScript* pInner = S()->m_spInner.Get();
	// Four entries: the outer script's first note, the inner script's note, one more made within
	// srv_inner once the inner run is over, and the outer script's last note.
	EXPECT_EQ(S()->m_lpCurrentSeen, (std::vector<CWS_CompiledScript*>{pOuter, pInner, pOuter, pOuter}));
	EXPECT_EQ(S()->Script_GetCurrent(), nullptr);
}

TEST_F(ServerScripts, AnExceptionInARunLeavesTheScriptStoppedAndTheCurrentScriptRestored)
{
	TPtr<CWS_CompiledScript> spScript = S()->Script_Compile("void main(){ srv_throw; }");
	EXPECT_EQ(MessageOf([&] { S()->Script_Run(spScript, 0, 0); }), "Thrown by the script.");
	// A flag left at 1 would make each later run fail with "Script is already running."
	EXPECT_EQ(spScript->m_bRunning, 0);
	EXPECT_EQ(S()->Script_GetCurrent(), nullptr);

	// The wait moves the throw into Script_Refresh, which has to clean up just as Script_Run does.
	TPtr<CWS_CompiledScript> spLater = S()->Script_Compile("void main(){ wait(1); srv_throw; }");
	EXPECT_FALSE(S()->Script_Run(spLater, 0, 0));
	EXPECT_EQ(MessageOf([&] { S()->Script_Refresh(spLater); }), "Thrown by the script.");
	EXPECT_EQ(spLater->m_bRunning, 0);
	EXPECT_EQ(S()->Script_GetCurrent(), nullptr);
}

TEST_F(ServerScripts, SourceThatDoesNotCompileGivesNoScript)
{
	EXPECT_EQ(S()->Script_Compile("void main(){ no_such_command(1); }").Get(), nullptr);
	EXPECT_EQ(S()->Script_Compile("void main( {").Get(), nullptr);
	// A script without main compiles and refuses to run.
	TPtr<CWS_CompiledScript> spNoMain = S()->Script_Compile("void other(){ }");
	ASSERT_NE(spNoMain.Get(), nullptr);
	// Asks only for some message and leaves its wording open.
	EXPECT_NE(MessageOf([&] { S()->Script_Run(spNoMain, 0, 0); }), "");
	EXPECT_EQ(spNoMain->m_bRunning, 0);
}

TEST_F(ServerScripts, TheChecksOfARunComeInTheirOrder)
{
	TPtr<CWS_CompiledScript> spEmpty = new CWS_CompiledScript;
	EXPECT_EQ(MessageOf([&] { S()->Script_Run(nullptr, 0, 0); }), "NULL script.");
	// A new, uncompiled script is refused with the same message as a null pointer.
	EXPECT_EQ(MessageOf([&] { S()->Script_Run(spEmpty, 0, 0); }), "NULL script.");
	TPtr<CWS_CompiledScript> spScript = S()->Script_Compile("void main(){ }");
	spScript->m_iInstance = 0;
	EXPECT_EQ(MessageOf([&] { S()->Script_Run(spScript, 0, 0); }), "No instance.");

	TPtr<CTestServer> spBare = new CTestServer;
	EXPECT_EQ(MessageOf([&] { spBare->Script_Compile("void main(){ }"); }), "No parser.");
	// The script's instance is still 0, yet the parser is what is missed: that check comes before
	// the one for the instance.
	EXPECT_EQ(MessageOf([&] { spBare->Script_Run(spScript, 0, 0); }), "No parser.");
	spScript->m_bRunning = 1;
	// With the flag set the message changes on the same bare server, so the running check comes
	// before the parser check.
	EXPECT_EQ(MessageOf([&] { spBare->Script_Run(spScript, 0, 0); }), "Script is already running.");
	// Gets as far as the parser only because the flag is 1; a refresh of a script that is not
	// running just returns false.
	EXPECT_EQ(MessageOf([&] { spBare->Script_Refresh(spScript); }), "No parser.");
}

TEST_F(ServerScripts, TheParserKnowsTheStandardSetsAndNetConOut)
{
	bool bFound = false;
	TList_Vector<CStr> lCommands;
	S()->m_spScriptParser->GetClassCommands(S(), lCommands);
	for (int i = 0; i < lCommands.Len(); i++)
		bFound |= strstr(lCommands[i].Str(), "net_conout<str_expr>,<i_expr>") != nullptr;
	EXPECT_TRUE(bFound);
	S()->AddClient(-1);
	// Uses both command sets in one run: sin(0) == 0 holds, so the first text goes out with -1 and
	// the second with client 0.
	TPtr<CWS_CompiledScript> spScript =
		S()->Script_Compile("void main(){ if (sin(0) == 0) net_conout \"all\", -1; net_conout \"one\", 0; }");
	ASSERT_NE(spScript.Get(), nullptr);
	EXPECT_TRUE(S()->Script_Run(spScript, 0, 0));
	EXPECT_EQ(S()->m_lConsoleTexts, (std::vector<std::string>{"-1 all", "0 one"}));
}
