// Key bindings: the bind commands, key dispatch, waiting scripts, failures, and
// storing and restoring bindings.
#include "Misc/MConsole.h"
#include "MSystem.h"

#include "ConsoleScope.h"
#include "MRTC_ObjectManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records what binding scripts report: their arguments and the binding time stamp.
class CRecorder : public CConsoleClient
{
public:
	// Must be set before a script calls "stamp", which reads the time from this console. The other
	// commands do without it.
	CConsole* m_pCon = nullptr;
	std::vector<std::string> m_lEvents;
	std::vector<double> m_lStamps;

	void Register(CParser& _Parser) override
	{
		_Parser.RegCommand("note<str_expr>", &CRecorder::Note, eCallType_Args, 0);
		_Parser.RegCommand("args<i_expr>,<i_expr>", &CRecorder::Args, eCallType_Args, 0);
		_Parser.RegCommand("stamp", &CRecorder::Stamp, eCallType_Args, 0);
		_Parser.RegCommand("explode", &CRecorder::Explode, eCallType_Args, 0);
	}
	void Note(const CScriptArgs& _Args, NumStrValue&) { m_lEvents.push_back(_Args.GetStr(0).Str()); }
	void Args(const CScriptArgs& _Args, NumStrValue&)
	{
		m_lEvents.push_back(std::to_string(_Args.GetInt(0)) + "," + std::to_string(_Args.GetInt(1)));
	}
	// A binding has a time stamp while its script is running; outside a run the console reports
	// -1, so the value has to be taken here.
	void Stamp(const CScriptArgs&, NumStrValue&) { m_lStamps.push_back(m_pCon->GetBindingTimeStamp()); }
	void Explode(const CScriptArgs&, NumStrValue&) { ThrowError("Explode", "Binding failure."); }
};

// A console registered as "SYSTEM.CONSOLE" with the recorder's commands.
class ConsoleBind : public ::testing::Test
{
protected:
	// Has to stay the first member: m_spCon and m_lLines below are initialised from it, and
	// members are built in the order of their declaration.
	NTestSupport::CConsoleScope m_Con;
	TPtr<CConsole> m_spCon = m_Con.m_spCon;
	TPtr<CRecorder> m_spRecorder;
	// A reference to the captured lines, not a copy, so clearing it in TakeLines also empties what
	// the console's callback collects.
	std::vector<std::string>& m_lLines = m_Con.m_lLines;

	void SetUp() override
	{
		m_spRecorder = new CRecorder;
		m_spRecorder->m_pCon = m_spCon;
		m_spCon->AddSubSystem(m_spRecorder);
	}
	void TearDown() override
	{
		// The console has to let go of the recorder while both still exist; the fixture's members
		// are destroyed after this.
		m_spCon->RemoveSubSystem(m_spRecorder);
	}

	void Run(const char* _pLine) { m_spCon->ExecuteString(CStr(_pLine)); }
	// Lines written since the last call, without the exception log's error lines.
	std::vector<std::string> TakeLines()
	{
		std::vector<std::string> lLines;
		for (auto& Line : m_lLines)
			if (Line.rfind("\xA7" "cf00ERROR: ", 0) != 0)
				lLines.push_back(Line);
		// The error lines filtered out above are thrown away here too, so a later call will not
		// see them.
		m_lLines.clear();
		return lLines;
	}
	// Builds an event as a device would deliver it. The callers add SCANKEY_UP or SCANKEY_REPEAT
	// to the code for releases and repeats; _x and _y reach the scripts as arg0 and arg1.
	static CScanKey Key(uint32 _ScanKey, int _x = 0, int _y = 0, double _Time = 0.0)
	{
		CScanKey k;
		k.m_ScanKey32 = _ScanKey;
		k.m_Data[0] = _x;
		k.m_Data[1] = _y;
		k.m_Time = _Time;
		return k;
	}
	static int Code(const char* _pName) { return CScanKey::GetScanKey32(CStr(_pName)); }
};
} // namespace

TEST_F(ConsoleBind, BindShowAndUnbind)
{
	// The script is a string inside the command's string, so its quotes are escaped once for the
	// console and once more for C++. The console receives bind "A", "note(\"down\")".
	Run("bind \"A\", \"note(\\\"down\\\")\"");
	ASSERT_NE(m_spCon->FindBinding(Code("A")), nullptr);
	// Discards whatever binding the key has written, so that the next comparison sees the output
	// of showbind alone.
	TakeLines();
	Run(R"(showbind("A"))");
	// The three texts are the down, up and repeat scripts, with empty quotes for those not set.
	EXPECT_EQ(TakeLines(), (std::vector<std::string>{R"(A = 'note("down")', '', '')"}));

	Run(R"(unbind("A"))");
	EXPECT_EQ(m_spCon->FindBinding(Code("A")), nullptr);
	Run(R"(showbind("A"))");
	Run(R"(unbind("A"))"); // nothing to remove: nothing happens
	EXPECT_EQ(TakeLines(), (std::vector<std::string>{"No binding for 'A'"}));
}

TEST_F(ConsoleBind, InvalidKeyNamesChangeNothing)
{
	for (const char* pLine : {"bind \"NOSUCHKEY\", \"note(\\\"x\\\")\"", R"(unbind("NOSUCHKEY"))", R"(showbind("NOSUCHKEY"))"})
		Run(pLine);
	// One message from each of the three commands, and none of them goes on to add an entry.
	EXPECT_EQ(TakeLines(), (std::vector<std::string>(3, "Invalid key 'NOSUCHKEY'")));
	EXPECT_EQ(m_spCon->m_lBindings.Len(), 0);
}

TEST_F(ConsoleBind, EmptyScriptsRemoveTheBinding)
{
	Run("bind \"A\", \"note(\\\"x\\\")\"");
	Run(R"(bind "A", "")");
	// A binding whose scripts are all empty is not kept as an empty entry; it is removed from the
	// list.
	EXPECT_EQ(m_spCon->m_lBindings.Len(), 0);
}

TEST_F(ConsoleBind, ThreeScriptFormsSetTheirTexts)
{
	Run("bind3 \"A\", \"note(\\\"d\\\")\", \"note(\\\"u\\\")\", \"note(\\\"r\\\")\"");
	Run("bindrep \"B\", \"note(\\\"r\\\")\"");
	Run("bind2 \"A\", \"note(\\\"d2\\\")\", \"note(\\\"u2\\\")\""); // rebinding keeps one entry
	// A was bound twice and B once. The second bind of A took over the existing entry, so there
	// are two and not three.
	ASSERT_EQ(m_spCon->m_lBindings.Len(), 2);
	CConsole::CKeyBind* pA = m_spCon->FindBinding(Code("A"));
	ASSERT_NE(pA, nullptr);
	EXPECT_STREQ(pA->m_Down.m_Script.Str(), R"(note("d2"))");
	EXPECT_STREQ(pA->m_Up.m_Script.Str(), R"(note("u2"))");
	// bind2 has no repeat text to give, and the "r" that bind3 had set is cleared, not carried
	// over.
	EXPECT_STREQ(pA->m_Repeat.m_Script.Str(), "");
	EXPECT_TRUE(pA->m_Down.m_spScript); // named-key binds compile at once
	CConsole::CKeyBind* pB = m_spCon->FindBinding(Code("B"));
	ASSERT_NE(pB, nullptr);
	EXPECT_STREQ(pB->m_Down.m_Script.Str(), "");
	// bindrep fills the repeat script alone and leaves the down script empty.
	EXPECT_STREQ(pB->m_Repeat.m_Script.Str(), R"(note("r"))");
}

TEST_F(ConsoleBind, BindScanTakesRawCodesIncludingZero)
{
	Run("bindscan 0, \"note(\\\"zero\\\")\"");
	Run("bindscan2 327, \"note(\\\"d\\\")\", \"note(\\\"u\\\")\"");
	// Code 0 is a key like the others, so a missing binding has to be recognised by the null
	// pointer and never by the code.
	ASSERT_NE(m_spCon->FindBinding(0), nullptr);
	EXPECT_FALSE(m_spCon->FindBinding(0)->m_Down.m_spScript); // compiled only when started
	TakeLines();
	Run("showbindscan(0)");
	Run("showbindscan(327)");
	Run("showbindscan(5)");
	Run("bindlistscan");
	// Codes are shown as four hex digits: 327 is 0x147 and appears as 0147. Code 5 was never bound
	// and gets the short message without a number.
	EXPECT_EQ(TakeLines(), (std::vector<std::string>{
							   R"(0000 = 'note("zero")', '', '')",
							   R"(0147 = 'note("d")', 'note("u")', '')",
							   "No binding.",
							   "0000 =\xA7" "ceb8\xA7x150'note(\"zero\")', '', ''",
							   "0147 =\xA7" "ceb8\xA7x150'note(\"d\")', 'note(\"u\")', ''",
						   }));
	Run(R"(bindscan 0, "")");
	EXPECT_EQ(m_spCon->FindBinding(0), nullptr);
}

TEST_F(ConsoleBind, BindListNamesTheKeys)
{
	Run("bind \"A\", \"note(\\\"a\\\")\"");
	TakeLines();
	Run("bindlist");
	EXPECT_EQ(TakeLines(), (std::vector<std::string>{"'A' =\xA7" "ceb8\xA7x150'note(\"a\")', '', ''"}));
}

TEST_F(ConsoleBind, DownAndUpEventsRunTheirScriptsWithTheEventPosition)
{
	// arg0 and arg1 stand for the position in the event, so the press at 3, 4 is recorded as
	// "3,4".
	m_spCon->Bind3(CStr("A"), CStr(R"(args arg0, arg1; note("down"))"), CStr(R"(note("up"))"), CStr());
	EXPECT_FALSE(m_spCon->ProcessKeyBinding(Key(Code("A"), 3, 4)));
	// A repeat event does not start the down script again, and as there is no repeat script it
	// leaves no trace.
	EXPECT_FALSE(m_spCon->ProcessKeyBinding(Key(Code("A") | SCANKEY_REPEAT)));
	EXPECT_FALSE(m_spCon->ProcessKeyBinding(Key(Code("A") | SCANKEY_UP)));
	EXPECT_EQ(m_spRecorder->m_lEvents, (std::vector<std::string>{"3,4", "down", "up"}));
	// The result is false for a key without a binding just as it was for the bound one, so it does
	// not tell whether a script ran.
	EXPECT_FALSE(m_spCon->ProcessKeyBinding(Key(Code("B"))));
	EXPECT_EQ(m_spRecorder->m_lEvents.size(), 3u);
}

TEST_F(ConsoleBind, BindingForTheUpCodeWinsForUpEvents)
{
	m_spCon->BindScanCode2(Code("A"), CStr(R"(note("plain"))"), CStr(R"(note("plain up"))"));
	// The release is looked up first with the up flag as part of the code. This entry matches, so
	// the up script of the plain binding must not run as well.
	m_spCon->BindScanCode2(Code("A") | SCANKEY_UP, CStr(), CStr(R"(note("up code"))"));
	m_spCon->ProcessKeyBinding(Key(Code("A") | SCANKEY_UP));
	EXPECT_EQ(m_spRecorder->m_lEvents, (std::vector<std::string>{"up code"}));
}

TEST_F(ConsoleBind, RepeatScriptStartsOnEveryEventOfTheKey)
{
	m_spCon->Bind3(CStr("A"), CStr(), CStr(), CStr(R"(note("rep"))"));
	m_spCon->ProcessKeyBinding(Key(Code("A")));
	m_spCon->ProcessKeyBinding(Key(Code("A") | SCANKEY_REPEAT));
	m_spCon->ProcessKeyBinding(Key(Code("A") | SCANKEY_UP));
	// Press, repeat and release each start the script, which makes three.
	EXPECT_EQ(m_spRecorder->m_lEvents, (std::vector<std::string>(3, "rep")));
}

TEST_F(ConsoleBind, WaitingDownScriptAdvancesTimeByAStepPerRun)
{
	m_spCon->Bind3(CStr("A"), CStr("stamp; wait(1); stamp; wait(1); stamp"), CStr(), CStr());
	m_spCon->ProcessKeyBinding(Key(Code("A"), 0, 0, 10.0));
	CConsole::CKeyBind* pBind = m_spCon->FindBinding(Code("A"));
	ASSERT_NE(pBind, nullptr);
	// The script has stopped at its first wait, and the down bit stays set until it has run to its
	// end.
	EXPECT_EQ(pBind->m_Pending, int(CConsole::BIND_DOWN));

	// A further press while it waits starts nothing new: the script just continues.
	m_spCon->ProcessKeyBinding(Key(Code("A"), 0, 0, 20.0));
	// This is the third run: the first press ran to the first wait, the second press to the next
	// one, and this call runs the rest.
	m_spCon->ExecuteScripts();
	EXPECT_EQ(pBind->m_Pending, 0);
	ASSERT_EQ(m_spRecorder->m_lStamps.size(), 3u);
	EXPECT_DOUBLE_EQ(m_spRecorder->m_lStamps[0], 10.0);
	// The time moves by 0.05 for each run, starting from the first press at 10. The second press
	// carries 20, but that time is not taken over.
	EXPECT_DOUBLE_EQ(m_spRecorder->m_lStamps[1], 10.05);
	EXPECT_DOUBLE_EQ(m_spRecorder->m_lStamps[2], 10.10);
	EXPECT_EQ(m_spCon->GetBindingTimeStamp(), -1.0);
}

TEST_F(ConsoleBind, FailingScriptWritesWarningAndIsCompiledAgain)
{
	m_spCon->Bind3(CStr("A"), CStr("explode"), CStr(), CStr());
	TakeLines();
	int ScanKey = Code("A");
	m_spCon->ProcessKeyBinding(Key(ScanKey));
	// The exception is caught inside ProcessKeyBinding and turned into a warning, so the caller's
	// loop goes on.
	EXPECT_EQ(TakeLines(), (std::vector<std::string>{CStr("\xA7" "cf80WARNING: Binding (1) for scan %d raised an exception.", ScanKey).Str()}));
	CConsole::CKeyBind* pBind = m_spCon->FindBinding(ScanKey);
	ASSERT_NE(pBind, nullptr);
	EXPECT_EQ(pBind->m_Pending, 0);
	// The compiled script is dropped after a failure while its text stays, so the next press can
	// compile it again.
	EXPECT_FALSE(pBind->m_Down.m_spScript);
	m_spCon->ProcessKeyBinding(Key(ScanKey));
	EXPECT_EQ(TakeLines().size(), 1u); // compiled afresh and run again
}

TEST_F(ConsoleBind, ScriptThatUnbindsItsOwnKeyIsSafe)
{
	// The script removes the entry it was started from while it is still running. The rest of the
	// script must still be carried out, and the repeat script, which the same press would have
	// started, must not follow.
	m_spCon->Bind3(CStr("A"), CStr(R"(unbind("A"); note("gone"))"), CStr(), CStr(R"(note("rep"))"));
	m_spCon->ProcessKeyBinding(Key(Code("A")));
	EXPECT_EQ(m_spCon->m_lBindings.Len(), 0);
	EXPECT_EQ(m_spRecorder->m_lEvents, (std::vector<std::string>{"gone"}));
}

TEST_F(ConsoleBind, StoreAndRestoreBinding)
{
	int ScanKey = Code("A");
	m_spCon->StoreBinding(ScanKey); // no binding: nothing written
	EXPECT_TRUE(TakeLines().empty());

	m_spCon->Bind3(CStr("A"), CStr(R"(note("first"))"), CStr(), CStr());
	m_spCon->StoreBinding(ScanKey);
	// Storing moves the binding out of the list, so the key is free to be bound again.
	EXPECT_EQ(m_spCon->FindBinding(ScanKey), nullptr);
	m_spCon->Bind3(CStr("A"), CStr(R"(note("meanwhile"))"), CStr(), CStr());
	// A second binding is stored for the same code. It does not replace the first; both wait to be
	// restored.
	m_spCon->StoreBinding(ScanKey);
	EXPECT_EQ(TakeLines(), (std::vector<std::string>{
							   CStr(R"(Storing binding <scan %X, down 'note("first")', up '', rep ''>)", ScanKey).Str(),
							   CStr(R"(Storing binding <scan %X, down 'note("meanwhile")', up '', rep ''>)", ScanKey).Str(),
						   }));

	m_spCon->Bind3(CStr("A"), CStr(R"(note("third"))"), CStr(), CStr());
	m_spCon->RestoreBinding(ScanKey); // restored in the order stored, replacing "third"
	EXPECT_EQ(TakeLines(), (std::vector<std::string>{
							   CStr(R"(Restoring binding <scan %X, down 'note("first")', up '', rep ''>)", ScanKey).Str()}));
	ASSERT_EQ(m_spCon->m_lBindings.Len(), 1);
	m_spCon->ProcessKeyBinding(Key(ScanKey));
	EXPECT_EQ(m_spRecorder->m_lEvents, (std::vector<std::string>{"first"}));
	m_spCon->RestoreBinding(ScanKey);
	// The second restore replaces "first" with the binding that was stored next.
	EXPECT_STREQ(m_spCon->FindBinding(ScanKey)->m_Down.m_Script.Str(), R"(note("meanwhile"))");
	m_spCon->RestoreBinding(ScanKey);
	// The one line comes from the restore before last. The last one found nothing stored and wrote
	// nothing.
	EXPECT_TRUE(TakeLines().size() == 1u);
}

TEST_F(ConsoleBind, RemovingAClientStopsRunningScripts)
{
	m_spCon->Bind3(CStr("A"), CStr(R"(wait(5); note("late"))"), CStr(), CStr());
	m_spCon->ProcessKeyBinding(Key(Code("A")));
	ASSERT_NE(m_spCon->FindBinding(Code("A"))->m_Pending, 0);
	// This client has no part in the waiting script. Removing it still stops the script and drops
	// its compiled form, so the rule holds for a client the script never uses.
	TPtr<CRecorder> spOther = new CRecorder;
	m_spCon->AddSubSystem(spOther);
	m_spCon->RemoveSubSystem(spOther);
	EXPECT_EQ(m_spCon->FindBinding(Code("A"))->m_Pending, 0);
	EXPECT_FALSE(m_spCon->FindBinding(Code("A"))->m_Down.m_spScript);
}

TEST_F(ConsoleBind, BindListNamesKeysByTheirLowByte)
{
	Run("bindscan 327, \"note(\\\"home\\\")\""); // HOME: listed under its low 8 bits
	Run("bindscan 0, \"note(\\\"none\\\")\"");   // no name in the table
	Run("bindscan 1023, \"note(\\\"high\\\")\""); // bits 8 and 9 name nothing either
	TakeLines();
	Run("bindlist");
	// 327 is 0x147 and its low byte 0x47 is listed as NUM-7, while 1023 has the low byte 255,
	// which has no name. The entries appear in the order they were bound, not sorted by code.
	EXPECT_EQ(TakeLines(), (std::vector<std::string>{
							   "'NUM-7' =\xA7" "ceb8\xA7x150'note(\"home\")', '', ''",
							   "'Unknown' =\xA7" "ceb8\xA7x150'note(\"none\")', '', ''",
							   "'Unknown' =\xA7" "ceb8\xA7x150'note(\"high\")', '', ''",
						   }));
}

// Binding a code again replaces its scripts, drops the repeat script and stops what
// was running.
TEST_F(ConsoleBind, BindScanAgainReplacesTheBindingAndStopsIt)
{
	m_spCon->Bind3(CStr("A"), CStr(R"(wait(5); note("late"))"), CStr(), CStr(R"(note("rep"))"));
	m_spCon->ProcessKeyBinding(Key(Code("A")));
	ASSERT_NE(m_spCon->FindBinding(Code("A"))->m_Pending, 0);
	// The press has also run the repeat script, so its "rep" is cleared away before the part that
	// matters.
	m_spRecorder->m_lEvents.clear();
	m_spCon->BindScanCode2(Code("A"), CStr(R"(note("new down"))"), CStr(R"(note("new up"))"));
	ASSERT_EQ(m_spCon->m_lBindings.Len(), 1);
	CConsole::CKeyBind* pBind = m_spCon->FindBinding(Code("A"));
	EXPECT_EQ(pBind->m_Pending, 0);
	EXPECT_STREQ(pBind->m_Down.m_Script.Str(), R"(note("new down"))");
	EXPECT_STREQ(pBind->m_Up.m_Script.Str(), R"(note("new up"))");
	EXPECT_STREQ(pBind->m_Repeat.m_Script.Str(), "");
	m_spCon->ExecuteScripts();
	m_spCon->ProcessKeyBinding(Key(Code("A") | SCANKEY_UP));
	// Neither "late" nor "rep" may turn up: the waiting script was stopped, and the release finds
	// no repeat script any more.
	EXPECT_EQ(m_spRecorder->m_lEvents, (std::vector<std::string>{"new up"}));
}

// A binding the caller keeps outside the console's list runs through the same steps:
// it waits, ends, and a pending script that cannot be compiled simply ends.
TEST_F(ConsoleBind, BindingOutsideTheListRunsAndEnds)
{
	CConsole::CKeyBind Own;
	Own.m_ScanKey = Code("Q");
	Own.m_Down.SetScript(CStr(R"(note("own"); wait(1); note("own again"))"));
	Own.m_Up.SetScript(CStr("((("));
	// StartBinding just marks the script as pending. The first part runs in the ExecuteBinding
	// call below, up to the wait, and the second call finishes it.
	m_spCon->StartBinding(&Own, CConsole::BIND_DOWN, 2.0, Key(Own.m_ScanKey));
	m_spCon->ExecuteBinding(&Own);
	EXPECT_EQ(m_spRecorder->m_lEvents, (std::vector<std::string>{"own"}));
	EXPECT_EQ(Own.m_Pending, int(CConsole::BIND_DOWN));
	m_spCon->ExecuteBinding(&Own);
	EXPECT_EQ(m_spRecorder->m_lEvents, (std::vector<std::string>{"own", "own again"}));
	EXPECT_EQ(Own.m_Pending, 0);

	// The up script never compiled, so nothing starts it; a pending bit set anyway ends
	// at the next run without running anything.
	m_spCon->StartBinding(&Own, CConsole::BIND_UP, 3.0, Key(Own.m_ScanKey | SCANKEY_UP));
	EXPECT_EQ(Own.m_Pending, 0);
	Own.m_Pending = CConsole::BIND_UP;
	m_spCon->ExecuteBinding(&Own);
	EXPECT_EQ(Own.m_Pending, 0);
	EXPECT_EQ(m_spCon->GetBindingTimeStamp(), -1.0);
	EXPECT_EQ(m_spRecorder->m_lEvents.size(), 2u);
	EXPECT_EQ(m_spCon->m_lBindings.Len(), 0);

	// No binding, no type: nothing happens.
	m_spCon->StartBinding(nullptr, CConsole::BIND_DOWN, 0.0, Key(0));
	m_spCon->ExecuteBinding(nullptr);
	m_spCon->StopBinding(nullptr);
	// The bits 0 and 8 name no script and give null, while a valid bit gives the address of the
	// member itself.
	EXPECT_EQ(Own.GetScript(0), nullptr);
	EXPECT_EQ(Own.GetScript(8), nullptr);
	EXPECT_EQ(Own.GetScript(CConsole::BIND_REPEAT), &Own.m_Repeat);
}

TEST_F(ConsoleBind, FreeingTempAllocationsKeepsBindingsWorking)
{
	m_spCon->Bind3(CStr("A"), CStr(R"(note("a"))"), CStr(), CStr());
	m_spCon->BindScanCode2(Code("B"), CStr(R"(note("b"))"), CStr()); // not compiled yet
	// A has been compiled by now and B has not. Both states have to survive the call, and the
	// second call follows after both scripts have run.
	m_spCon->FreeTempAllocations();
	m_spCon->ProcessKeyBinding(Key(Code("A")));
	m_spCon->ProcessKeyBinding(Key(Code("B")));
	m_spCon->FreeTempAllocations();
	m_spCon->ProcessKeyBinding(Key(Code("A")));
	EXPECT_EQ(m_spRecorder->m_lEvents, (std::vector<std::string>{"a", "b", "a"}));
}
