// The input context core: key states and the event queue, shift keys, mouse state,
// pad mapping and activity, the console command and the life cycle.
#include "Input/MInput.h"
#include "TestSupport.h"
#include "test_InputSupport.h"

#include <gtest/gtest.h>

using namespace NInputTest;
using NTestSupport::MessageOf;

namespace
{
// A created core context for one test.
class CCoreScope
{
public:
	CInputEnv m_Env;
	TPtr<CInputContextCore> m_spInput;
	CCoreScope() : m_spInput(new CInputContextCore) { m_spInput->Create(nullptr); }
	~CCoreScope() { m_spInput = nullptr; }
	CInputContextCore* operator->() { return m_spInput; }
	CInputContextCore& operator*() { return *m_spInput; }
};

// One step of a key sequence.
struct CKeyStep
{
	bool m_bDown;
	int m_Code;
	int m_x;
	int m_y;
};
} // namespace

TEST(InputKeys, SequencesGiveTheseScanKeys)
{
	struct CCase
	{
		const char* m_pName;
		std::vector<CKeyStep> m_lSteps;
		std::vector<uint32> m_lExpected;
	};
	const uint32 Axis = SCANKEY_AXIS;
	const CCase lCases[] = {
		{"second down is a repeat", {{true, 30, 0, 0}, {true, 30, 0, 0}}, {30, 30 | 0x4000}},
		{"shift and control add their bits to keyboard codes",
			{{true, 42, 0, 0}, {true, 29, 0, 0}, {true, 30, 0, 0}, {true, 284, 0, 0}},
			{42, 29 | 0x200, 30 | 0x200 | 0x800, 284 | 0x200 | 0x800}},
		{"a release repeats the down event's shift bits",
			{{true, 42, 0, 0}, {true, 30, 0, 0}, {false, 42, 0, 0}, {false, 30, 0, 0}},
			{42, 30 | 0x200, 42 | 0x8000, 30 | 0x200 | 0x8000}},
		{"mouse codes get no shift bits", {{true, 42, 0, 0}, {true, 240, 0, 0}}, {42, 240}},
		{"a second release is a repeat", {{true, 30, 0, 0}, {false, 30, 0, 0}, {false, 30, 0, 0}}, {30, 30 | 0x8000, 30 | 0xC000}},
		{"a release of a key never pressed carries code 0", {{false, 30, 0, 0}}, {0xC000}},
		{"mouse movement never repeats", {{true, 247, 1, 0}, {true, 247, 1, 0}, {true, 246, 1, 0}, {true, 246, 1, 0}}, {247, 247, 246, 246}},
		{"joystick buttons never repeat", {{true, 128, 0, 0}, {true, 128, 0, 0}, {false, 128, 0, 0}, {false, 128, 0, 0}},
			{128, 128, 128 | 0x8000, 128 | 0x8000}},
		{"axis direction left when |x| > |y|", {{true, int(140 | Axis), -200, 50}}, {140 | Axis | (1 << 16)}},
		{"axis direction right", {{true, int(140 | Axis), 200, 50}}, {140 | Axis | (2 << 16)}},
		{"axis direction down when |x| == |y|", {{true, int(140 | Axis), 10, 10}}, {140 | Axis | (4 << 16)}},
		{"axis direction up", {{true, int(140 | Axis), 0, -9}}, {140 | Axis | (3 << 16)}},
		{"axis centred has no direction", {{true, int(140 | Axis), 0, 0}}, {140 | Axis}},
		{"axis release takes its direction from x and y", {{true, int(140 | Axis), -200, 0}, {false, int(140 | Axis), -200, 0}},
			{140 | Axis | (1 << 16), 140 | Axis | 0x8000 | (1 << 16)}},
		{"a user shift in the code argument travels with the event", {{true, (3 << 16) + 247, 1, 0}}, {(3u << 16) + 247}},
		{"bits 9-15 of a code argument are ignored", {{true, 30 | 0x8000, 0, 0}}, {30}},
	};
	for (const CCase& Case : lCases)
	{
		CCoreScope Input;
		for (const CKeyStep& Step : Case.m_lSteps)
		{
			if (Step.m_bDown)
				Input->DownKey(Step.m_Code, 0, 0.0, 1, Step.m_x, Step.m_y);
			else
				Input->UpKey(Step.m_Code, 0.0, Step.m_x, Step.m_y);
		}
		EXPECT_EQ(DrainScanKeys(*Input), Case.m_lExpected) << Case.m_pName;
	}
}

TEST(InputKeys, StatesFollowDownAndUp)
{
	CCoreScope Input;
	EXPECT_TRUE(Input->IsNotPressed(30));
	Input->DownKey(30, 'a', 1.5, 1, 0, 0);
	Input->DownKey(31, 0, 1.5, 1, 0, 0);
	EXPECT_TRUE(Input->IsPressed(30));
	EXPECT_TRUE(Input->IsPressed((signed char)30, (signed char)31, 0));
	EXPECT_FALSE(Input->IsPressed((signed char)30, (signed char)32, 0));
	EXPECT_FALSE(Input->IsNotPressed((signed char)32, (signed char)30, 0));
	EXPECT_TRUE(Input->IsNotPressed((signed char)32, (signed char)33, 0));
	Input->UpKey(30, 2.0, 0, 0);
	EXPECT_TRUE(Input->IsNotPressed(30));
	// Codes outside the table are never down.
	EXPECT_FALSE(Input->IsPressed(512));
	EXPECT_FALSE(Input->IsPressed(-1));
	EXPECT_TRUE(Input->IsNotPressed(9999));

	ASSERT_TRUE(Input->KeyPressed());
	CScanKey Key = Input->ScanKey();
	EXPECT_EQ(Key.m_ScanKey32, 30u);
	EXPECT_EQ(Key.m_Char, 'a');
	EXPECT_EQ(Key.m_Time, 1.5);
	EXPECT_EQ(Input->ScanKey().m_ScanKey32, 31u);
	EXPECT_EQ(Input->ScanKey().m_ScanKey32, 30u | 0x8000);
	EXPECT_FALSE(Input->KeyPressed());
}

TEST(InputKeys, QueueHolds63AndDropsTheRest)
{
	CCoreScope Input;
	for (int i = 0; i < 63; i++)
		Input->DownKey(247, 0, 0.0, 1, 1, 0);
	EXPECT_EQ(Input->m_spKeyQueue->Len(), 63);
	CScanKey Extra;
	Extra.m_ScanKey32 = 30;
	EXPECT_FALSE(Input->QueueScanKey(Extra));
	// A dropped event still moves the mouse and sets the key state.
	Input->DownKey(30, 0, 0.0, 1, 0, 0);
	EXPECT_TRUE(Input->IsPressed(30));
	EXPECT_EQ(Input->m_spKeyQueue->Len(), 63);
	std::vector<uint32> lKeys = DrainScanKeys(*Input);
	EXPECT_EQ(lKeys.size(), 63u);
	EXPECT_EQ(lKeys.back(), 247u);
	// The ring wraps: it takes 63 again.
	for (int i = 0; i < 70; i++)
		Input->DownKey(247, 0, 0.0, 1, 0, 0);
	EXPECT_EQ(DrainScanKeys(*Input).size(), 63u);
}

TEST(InputKeys, AddScanKeyQueuesAndSetsTheState)
{
	CCoreScope Input;
	CScanKey Key;
	Key.m_ScanKey32 = 57;
	Input->AddScanKey(Key);
	EXPECT_TRUE(Input->IsPressed(57));
	Key.m_ScanKey32 = 57 | 0x8000;
	Input->AddScanKey(Key);
	EXPECT_FALSE(Input->IsPressed(57));
	EXPECT_EQ(DrainScanKeys(*Input), (std::vector<uint32>{57, 57 | 0x8000}));
}

TEST(InputShiftKeys, AddAndRemove)
{
	CCoreScope Input;
	for (int i = 1; i <= 16; i++)
		EXPECT_TRUE(Input->AddShiftKey((signed char)i));
	EXPECT_FALSE(Input->AddShiftKey(17));
	EXPECT_FALSE(Input->RemoveShiftKey(40));
	EXPECT_EQ(Input->m_nShiftKeys, 16);
	EXPECT_TRUE(Input->RemoveShiftKey(5));
	EXPECT_EQ(Input->m_nShiftKeys, 15);
	EXPECT_EQ(Input->m_lShiftKeys[4], 6);
	EXPECT_EQ(Input->m_lShiftKeys[14], 16);
	EXPECT_TRUE(Input->AddShiftKey(17));
}

TEST(InputMouse, HugeMovementsSaturate)
{
	CCoreScope Input;
	Input->SetMouseArea(CRct(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
	for (int i = 0; i < 2; i++)
		Input->DownKey(247, 0, 0.0, 1, INT32_MAX, INT32_MIN);
	EXPECT_EQ(Input->GetMousePosition().x, INT32_MAX);
	EXPECT_EQ(Input->GetMousePosition().y, INT32_MIN);
	const CPnt Move = Input->GetMouseMove();
	EXPECT_EQ(Move.x, INT32_MAX);
	EXPECT_EQ(Move.y, INT32_MIN);
	// Moving back starts from the saturated position.
	Input->DownKey(247, 0, 0.0, 1, -10, 10);
	EXPECT_EQ(Input->GetMousePosition().x, INT32_MAX - 10);
	EXPECT_EQ(Input->GetMousePosition().y, INT32_MIN + 10);
}

TEST(InputMouse, PositionMovementAndArea)
{
	CCoreScope Input;
	Input->DownKey(247, 0, 0.0, 1, 1000, 1000);
	EXPECT_EQ(Input->GetMousePosition().x, 640);
	EXPECT_EQ(Input->GetMousePosition().y, 480);
	CPnt Move = Input->GetMouseMove();
	EXPECT_EQ(Move.x, 1000);
	EXPECT_EQ(Move.y, 1000);
	Move = Input->GetMouseMove();
	EXPECT_EQ(Move.x, 0);
	EXPECT_EQ(Move.y, 0);

	// The stored position was clamped, so moving back starts from the edge.
	Input->DownKey(247, 0, 0.0, 1, -40, -80);
	EXPECT_EQ(Input->GetMousePosition().x, 600);
	EXPECT_EQ(Input->GetMousePosition().y, 400);

	Input->SetMouseArea(CRct(10, 20, 100, 200));
	EXPECT_EQ(Input->GetMousePosition().x, 100);
	EXPECT_EQ(Input->GetMousePosition().y, 200);
	Input->SetMousePosition(CPnt(-5, 50));
	EXPECT_EQ(Input->GetMousePosition().x, 10);
	EXPECT_EQ(Input->GetMousePosition().y, 50);

	EXPECT_TRUE(Input->GetShowCursor());
	Input->SetShowCursor(false);
	EXPECT_FALSE(Input->GetShowCursor());
}

TEST(InputMouse, ButtonsAndAccumulatedButtons)
{
	CCoreScope Input;
	Input->DownKey(240, 0, 0.0, 1, 0, 0);
	Input->DownKey(242, 0, 0.0, 1, 0, 0);
	Input->DownKey(243, 0, 0.0, 1, 0, 0); // button 4 is not tracked
	EXPECT_EQ(Input->GetMouseButtons(), 5);
	Input->UpKey(240 | 0x8000, 0.0, 0, 0);
	EXPECT_EQ(Input->GetMouseButtons(), 4);
	EXPECT_EQ(Input->GetMouseButtonsAcc(), 5);
	EXPECT_TRUE(Input.m_Env.Written("ButtonAcc 5 => 4"));
	EXPECT_EQ(Input->GetMouseButtonsAcc(), 4);
}

TEST(InputPads, MappingMovesJoystickCodes)
{
	struct CCase
	{
		int m_Physical;
		int m_Logical;
		int m_Code;
		std::vector<uint32> m_lExpected;
	};
	const CCase lCases[] = {
		{1, 1, 147, {147}},
		{1, 0, 147, {131}},
		{0, 3, 128 + 15, {176 + 15}},
		{1, -1, 147, {}},
	};
	for (const CCase& Case : lCases)
	{
		CCoreScope Input;
		Input->SetGamepadMapping(Case.m_Physical, Case.m_Logical);
		Input->DownKey(Case.m_Code, 0, 0.0, 1, 0, 0);
		EXPECT_EQ(DrainScanKeys(*Input), Case.m_lExpected) << Case.m_Physical << " -> " << Case.m_Logical;
		EXPECT_EQ(Input->GetGamepadMapping(Case.m_Physical), Case.m_Logical < 0 ? -1 : Case.m_Logical);
	}
	// A disabled pad's events are dropped, but that is no failure.
	CCoreScope Input;
	Input->SetGamepadMapping(2, -7);
	EXPECT_EQ(Input->GetGamepadMapping(2), -1);
	CScanKey Key;
	Key.m_ScanKey32 = 160;
	EXPECT_TRUE(Input->QueueScanKey(Key));
	EXPECT_TRUE(DrainScanKeys(*Input).empty());
}

TEST(InputPads, BadPadNumbersThrow)
{
	CCoreScope Input;
	struct CCase
	{
		int m_Physical;
		int m_Logical;
		const char* m_pMessage;
	};
	const CCase lCases[] = {
		{4, 0, "Invalid physical pad 4"},
		{-1, 0, "Invalid physical pad -1"},
		{0, 4, "Invalid scancode pad 4"},
		{3, 3, ""},
		{3, -1, ""},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(MessageOf([&] { Input->SetGamepadMapping(Case.m_Physical, Case.m_Logical); }), Case.m_pMessage);
	EXPECT_NE(NTestSupport::FunctionOf([&] { Input->SetGamepadMapping(9, 0); }).find("SetGamepadMapping"), std::string::npos);
	EXPECT_EQ(MessageOf([&] { Input->GetGamepadMapping(4); }), "Invalid physical pad 4");
}

TEST(InputPads, ActivityDecidesThePhysicalPad)
{
	CCoreScope Input;
	EXPECT_EQ(Input->GetPhysicalPad(0), -1);
	for (int i = 0; i < 4; i++)
		EXPECT_FALSE(Input->IsGamepadActive(i));
	EXPECT_FALSE(Input->IsGamepadActive(7));

	// A release is no activity; a press is.
	Input->UpKey(144, 0.0, 0, 0);
	EXPECT_EQ(Input->GetPhysicalPad(1), -1);
	Input->DownKey(144, 0, 0.0, 1, 0, 0);
	EXPECT_TRUE(Input->IsGamepadActive(1));
	EXPECT_EQ(Input->GetPhysicalPad(1), 1);

	// Long ago: only the pad with the latest press stays active; on a tie the lower
	// pad keeps it.
	Input->m_lPadActivity[0] = 100;
	Input->m_lPadActivity[1] = 200;
	EXPECT_FALSE(Input->IsGamepadActive(0));
	EXPECT_TRUE(Input->IsGamepadActive(1));
	Input->m_lPadActivity[0] = 200;
	EXPECT_TRUE(Input->IsGamepadActive(0));
	EXPECT_FALSE(Input->IsGamepadActive(1));

	// Two physical pads on one logical pad: the highest active one is chosen.
	Input->SetGamepadMapping(2, 0);
	Input->DownKey(160, 0, 0.0, 1, 0, 0);
	Input->DownKey(128, 0, 0.0, 1, 0, 0);
	EXPECT_EQ(Input->GetPhysicalPad(0), 2);
	EXPECT_EQ(Input->GetPhysicalPad(2), -1);
	EXPECT_TRUE(Input->IsGamepadValid(99));
}

TEST(InputConsole, SetGamepadMappingCommand)
{
	CCoreScope Input;
	Input.m_Env.m_spCon->ExecuteString(CStr("in_setgamepadmapping 1,3"));
	EXPECT_EQ(Input->GetGamepadMapping(1), 3);
	// A bad pad fails the command: the console shows its syntax and nothing changes.
	Input.m_Env.m_lConsole.clear();
	Input.m_Env.m_spCon->ExecuteString(CStr("in_setgamepadmapping 5,0"));
	bool bSyntax = false;
	for (const std::string& Line : Input.m_Env.m_lConsole)
		bSyntax |= Line.find("Syntax: ") == 0 && Line.find("in_setgamepadmapping<i_expr>,<i_expr>") != std::string::npos;
	EXPECT_TRUE(bSyntax);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(Input->GetGamepadMapping(i), i == 1 ? 3 : i);

	// Once destroyed, the command is gone.
	Input.m_spInput = nullptr;
	EXPECT_EQ(Input.m_Env.m_spCon->GetCommandSyntax(CStr("in_setgamepadmapping")), CStr());
}

TEST(InputLifeCycle, CreateJoinsAndDestructionLeaves)
{
	CInputEnv Env;
	{
		TPtr<CInputContextCore> spInput = new CInputContextCore;
		EXPECT_TRUE(CInputContextCore::ms_bInputSysCreated);
		EXPECT_TRUE(Env.m_pSystem->m_lpSubSystems.empty());
		spInput->Create(nullptr);
		ASSERT_EQ(Env.m_pSystem->m_lpSubSystems.size(), 1u);
		EXPECT_EQ(Env.m_pSystem->m_lpSubSystems[0], static_cast<CSubSystem*>(spInput.Get()));
		// A second Create changes nothing.
		spInput->Create(nullptr);
		EXPECT_EQ(Env.m_pSystem->m_lpSubSystems.size(), 1u);
	}
	EXPECT_TRUE(Env.m_pSystem->m_lpSubSystems.empty());
	EXPECT_FALSE(CInputContextCore::ms_bInputSysCreated);
}

TEST(InputLifeCycle, CreateNeedsSystemAndConsole)
{
	{
		TPtr<CInputContextCore> spInput = new CInputContextCore;
		EXPECT_EQ(MessageOf([&] { spInput->Create(nullptr); }), "No system.");
	}
	{
		CInputEnv Env;
		MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(Env.m_spCon.Get()), "SYSTEM.CONSOLE");
		TPtr<CInputContextCore> spInput = new CInputContextCore;
		EXPECT_EQ(MessageOf([&] { spInput->Create(nullptr); }), "No console available.");
		EXPECT_TRUE(Env.m_pSystem->m_lpSubSystems.empty());
		MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(Env.m_spCon.Get()), "SYSTEM.CONSOLE");
	}
	// A context that outlives its system and console is destroyed quietly.
	TPtr<CInputContextCore> spInput;
	{
		CInputEnv Env;
		spInput = new CInputContextCore;
		spInput->Create(nullptr);
	}
	spInput = nullptr;
}

TEST(InputLifeCycle, RefreshAndMemoryCardStubs)
{
	CCoreScope Input;
	Input->OnRefresh(0);
	Input->OnBusy(1);
	EXPECT_EQ(Input->OnMessage(CSS_Msg(CSS_MSG_WIN32_NEWMAINWINDOW, 1)), 0);
	Input->SetMemCardProductCode(CStr("SLES-12345"));
	EXPECT_EQ(Input->m_MemCardProductCode, CStr("SLES-12345"));
	EXPECT_EQ(Input->GetMaxMemCardNameLength(), 0);
	EXPECT_FALSE(Input->IsMemCardIdle());
	Input->ExecuteMemCardOp(nullptr);
	Input->SetIconDefinition(0, CStr("x"));
}
