// The event back end over the scripted source: device creation for the main window,
// keyboard, mouse and joystick events turned into scan keys, lost devices, and the
// new-main-window message.
#include "Input/MInput_DInput.h"
#include "Input/MInput_EventSource.h"
#include "TestSupport.h"
#include "test_InputSupport.h"

#include <gtest/gtest.h>

using namespace NInputTest;
using NTestSupport::MessageOf;

namespace
{
void* const g_hWnd = (void*)0x1234;
const uint32 Axis = SCANKEY_AXIS;

// A created back end whose devices exist for the stand-in main window.
class CBackEndScope
{
public:
	CInputEnv m_Env;
	TPtr<CInputContext_DInput> m_spInput;

	CBackEndScope(bool _bWindow = true)
	{
		m_Env.m_pSystem->m_hWnd = _bWindow ? g_hWnd : nullptr;
	}
	CInputContext_DInput& Create()
	{
		m_spInput = new CInputContext_DInput;
		m_spInput->Create(nullptr);
		return *m_spInput;
	}
	~CBackEndScope() { m_spInput = nullptr; }
	CInputContext_DInput* operator->() { return m_spInput; }
	std::vector<uint32> Keys() { return DrainScanKeys(*m_spInput); }
	std::vector<CScanKey> Events() { return DrainEvents(*m_spInput); }
	void Update(int _n = 1)
	{
		for (int i = 0; i < _n; i++)
			m_spInput->Update();
	}
};

uint32 Dir(int _d)
{
	return uint32(_d) << SCANKEY_DIRSHIFT;
}
} // namespace

TEST(InputBackEnd, DevicesAppearWithTheMainWindow)
{
	CBackEndScope Input(false);
	Input.Create();
	EXPECT_EQ(Input->GetNumDevices(), 0);
	Input.m_Env.m_pSystem->m_hWnd = g_hWnd;
	Input.Update();
	ASSERT_EQ(Input->GetNumDevices(), 2);
	EXPECT_STREQ(Input->GetDevice(0)->MRTC_ClassName(), "CDI_Device_Keyboard");
	EXPECT_STREQ(Input->GetDevice(1)->MRTC_ClassName(), "CDI_Device_Mouse");
	EXPECT_EQ(Input->m_hWnd, g_hWnd);
	EXPECT_TRUE(Input.m_Env.m_pKeyboard->m_bAcquired);
	EXPECT_EQ(Input.m_Env.m_pKeyboard->m_CoopFlags, 0x16u);
	EXPECT_EQ(Input.m_Env.m_pMouse->m_CoopFlags, 0x5u);
	EXPECT_EQ(Input.m_Env.m_pKeyboard->m_BufferSize, 100);
	EXPECT_TRUE(Input.m_Env.Logged("DirectInput device capabilites:"));
	EXPECT_TRUE(Input.m_Env.Logged("Keyboard (Keyboard):"));
	EXPECT_TRUE(Input.m_Env.Logged("  Type                     00000003"));
	EXPECT_TRUE(Input.m_Env.Logged("  Attached                 Y"));
	EXPECT_TRUE(Input.m_Env.Logged("  Buttons                  00000080"));

	// Same window: nothing is recreated. A new window: everything is.
	int nOpens = Input.m_Env.m_spSource->m_nOpens;
	Input.Update();
	EXPECT_EQ(Input.m_Env.m_spSource->m_nOpens, nOpens);
	Input.m_Env.m_pSystem->m_hWnd = (void*)0x5678;
	Input.Update();
	EXPECT_EQ(Input.m_Env.m_spSource->m_nOpens, nOpens + 1);
	EXPECT_EQ(Input->GetNumDevices(), 2);
}

TEST(InputBackEnd, CreationFailures)
{
	{
		// Version 7 refused, version 3 accepted.
		CBackEndScope Input;
		Input.m_Env.m_spSource->m_MaxVersion = 0x0300;
		Input.Create();
		EXPECT_EQ(Input->GetNumDevices(), 2);
	}
	{
		CBackEndScope Input;
		Input.m_Env.m_spSource->m_MaxVersion = 0;
		EXPECT_EQ(MessageOf([&] { Input.Create(); }), "DirectInput: Old DirectInput version.");
	}
	{
		CBackEndScope Input;
		Input.m_Env.m_pKeyboard->SetFailure(INPUTOP_CREATE, INPUTRESULT_DEVICENOTREG);
		EXPECT_EQ(MessageOf([&] { Input.Create(); }), "Unable to create keyboard device.");
	}
	{
		CBackEndScope Input;
		Input.m_Env.m_pMouse->SetFailure(INPUTOP_GETCAPS, INPUTRESULT_INVALIDPARAM);
		Input.Create();
		EXPECT_EQ(Input->GetNumDevices(), 1);
		EXPECT_TRUE(Input.m_Env.Written("\xA7" "cf80WARNING: (CInputContext_DInput::DI_CreateDevices) Unable to create mouse device."));
	}
	{
		// The environment can leave the keyboard and the mouse out.
		CBackEndScope Input;
		Input.m_Env.m_pSystem->m_spEnv->SetKey("IN_Keyboard_UseDI", CStr("0"));
		Input.m_Env.m_pSystem->m_spEnv->SetKey("IN_Mouse_UseDI", CStr("0"));
		Input.Create();
		EXPECT_EQ(Input->GetNumDevices(), 0);
	}
	{
		// A refused cooperative level still gives a keyboard; the first read acquires it.
		CBackEndScope Input;
		Input.m_Env.m_pKeyboard->SetFailure(INPUTOP_SETCOOPLEVEL, INPUTRESULT_OTHERAPPHASPRIORITY);
		Input.Create();
		EXPECT_EQ(Input->GetNumDevices(), 2);
		EXPECT_EQ(Input.m_Env.m_pKeyboard->m_CoopFlags, 0u);
		EXPECT_EQ(Input.m_Env.m_pKeyboard->m_nAcquires, 1);
	}
}

TEST(InputBackEnd, KeyboardEvents)
{
	CBackEndScope Input;
	Input.Create();
	CInputScriptedDevice* pKeys = Input.m_Env.m_pKeyboard;
	pKeys->PushKey(30, true, 1500);
	pKeys->PushKey(200, true, 1600); // an extended key: 200 + 128
	pKeys->PushKey(30, false, 1700);
	pKeys->Push(300, 0x80, 1800);    // no such key in the keyboard format
	Input.Update();
	std::vector<CScanKey> lEvents = Input.Events();
	ASSERT_EQ(lEvents.size(), 3u);
	EXPECT_EQ(lEvents[0].m_ScanKey32, 30u);
	EXPECT_DOUBLE_EQ(lEvents[0].m_Time, 1.5);
	EXPECT_EQ(lEvents[1].m_ScanKey32, 328u);
	EXPECT_EQ(lEvents[2].m_ScanKey32, 30u | 0x8000);
	EXPECT_EQ(lEvents[0].m_Char, 0);

	// Lost focus: the events are gone, the next read acquires again, and later events
	// arrive.
	pKeys->PushKey(31, true, 1900);
	pKeys->Lose();
	EXPECT_FALSE(pKeys->PushKey(32, true, 2000));
	Input.Update();
	EXPECT_TRUE(Input.Keys().empty());
	EXPECT_TRUE(pKeys->m_bAcquired);
	pKeys->PushKey(33, true, 2100);
	Input.Update();
	EXPECT_EQ(Input.Keys(), (std::vector<uint32>{33}));
}

TEST(InputBackEnd, MouseMovementWheelAndButtons)
{
	CBackEndScope Input;
	Input.Create();
	CInputScriptedDevice* pMouse = Input.m_Env.m_pMouse;

	pMouse->Push(0, 2, 1000);
	Input.Update();
	EXPECT_EQ(Input.Keys(), (std::vector<uint32>{247, 246}));

	pMouse->Push(4, uint32(-3), 1000);
	Input.Update();
	std::vector<CScanKey> lEvents = Input.Events();
	ASSERT_EQ(lEvents.size(), 3u);
	EXPECT_EQ(lEvents[0].m_ScanKey32, uint32(SCANKEY_MUP));
	EXPECT_EQ(lEvents[0].GetPosY(), -3);
	EXPECT_EQ(lEvents[1].m_ScanKey32, 247u);
	EXPECT_EQ(lEvents[2].m_ScanKey32, 246u);
	EXPECT_EQ(lEvents[2].GetPosX(), 2);
	EXPECT_EQ(lEvents[2].GetPosY(), 0); // clamped at the top of the area

	pMouse->Push(8, 120, 1200);
	pMouse->Push(8, uint32(-120), 1200);
	Input.Update();
	EXPECT_EQ(Input.Keys(), (std::vector<uint32>{244, 244 | 0x8000, 245, 245 | 0x8000}));

	pMouse->Push(12, 0x80, 1300);
	pMouse->Push(0, 1, 1310);
	pMouse->Push(12, 0x00, 1320);
	pMouse->Push(24, 1, 1330);
	Input.Update();
	lEvents = Input.Events();
	ASSERT_EQ(lEvents.size(), 4u);
	EXPECT_EQ(lEvents[0].m_ScanKey32, 240u);
	EXPECT_EQ(lEvents[0].m_Time, 0.0);
	EXPECT_EQ(lEvents[1].m_ScanKey32, (1u << 16) + 247); // the held button rides along
	EXPECT_EQ(lEvents[2].m_ScanKey32, (1u << 16) + 246);
	EXPECT_EQ(lEvents[3].m_ScanKey32, 240u | 0x8000);
	EXPECT_TRUE(Input.m_Env.Written("DeviceMouse Offset 24"));
}

TEST(InputBackEnd, MouseMovementKeysReleaseAfterFortyReads)
{
	CBackEndScope Input;
	Input.Create();
	Input.m_Env.m_pMouse->Push(0, 3, 2000);
	Input.Update();
	EXPECT_EQ(Input.Keys(), (std::vector<uint32>{uint32(SCANKEY_MRIGHT), 247, 246}));
	EXPECT_TRUE(Input->IsPressed(SCANKEY_MRIGHT));
	// The pressing read counts as the first of the forty.
	Input.Update(38);
	EXPECT_TRUE(Input.Keys().empty());
	Input.Update();
	std::vector<CScanKey> lEvents = Input.Events();
	ASSERT_EQ(lEvents.size(), 1u);
	EXPECT_EQ(lEvents[0].m_ScanKey32, uint32(SCANKEY_MRIGHT) | 0x8000);
	EXPECT_DOUBLE_EQ(lEvents[0].m_Time, 2.05);
	Input.Update(50);
	EXPECT_TRUE(Input.Keys().empty());
}

TEST(InputBackEnd, ShapeAxesCurve)
{
	TPtr<CDI_Device_Joystick> spJoy = new CDI_Device_Joystick;
	struct CCase
	{
		int m_a, m_b, m_x, m_y;
	};
	const CCase lCases[] = {
		{0x8000, 0x8000, 0, 0},
		{0, 0x8000, -255, 0},
		{0xFFFF, 0x8000, 255, 0},
		{0x8000, 0, 0, -255},
		{0xFFFF, 0xFFFF, 180, 180},
		{0xC000, 0x8000, 27, 0},
		{0x8000 + 1600, 0x8000, 0, 0}, // inside the 5 % dead zone
		{-100000, 0x8000, -255, 0},     // out-of-range values saturate
	};
	for (const CCase& Case : lCases)
	{
		CPnt p = spJoy->ShapeAxes(Case.m_a, Case.m_b);
		EXPECT_EQ(p.x, Case.m_x) << Case.m_a << ", " << Case.m_b;
		EXPECT_EQ(p.y, Case.m_y) << Case.m_a << ", " << Case.m_b;
	}
	EXPECT_EQ(spJoy->ShapeAxis(0), -255);
	EXPECT_EQ(spJoy->ShapeAxis(0x8000), 0);
}

TEST(InputBackEnd, JoystickStickPovAndButtons)
{
	CBackEndScope Input;
	CInputScriptedDevice* pJoy = Input.m_Env.m_spSource->AddJoystick(CStr("Pad"), 2, 12, 1);
	Input.Create();
	ASSERT_EQ(Input->GetNumDevices(), 3);
	EXPECT_EQ(Input->m_nJoysticks, 1);
	EXPECT_EQ(pJoy->m_CoopFlags, 9u);
	EXPECT_TRUE(Input.m_Env.Logged("(CDI_Device_Joystick::Create) Axes: 2"));
	EXPECT_TRUE(Input.m_Env.Logged("(CDI_Device_Joystick::Create) POVs: 1"));
	EXPECT_TRUE(Input.m_Env.Logged("(CDI_Device_Joystick::Create) Buttons: 12"));
	EXPECT_TRUE(Input.m_Env.Logged("(DeviceObject) Type: 2, Flags 00000000, Name X Axis"));

	// Fully left: one down event with direction 1.
	pJoy->Push(0, 0, 3000);
	Input.Update();
	std::vector<CScanKey> lEvents = Input.Events();
	ASSERT_EQ(lEvents.size(), 1u);
	EXPECT_EQ(lEvents[0].m_ScanKey32, 140 | Axis | Dir(1));
	EXPECT_EQ(lEvents[0].GetPosX(), -255);
	EXPECT_DOUBLE_EQ(lEvents[0].m_Time, 3.0);
	EXPECT_TRUE(Input.m_Env.Written("OnFlushAxes: iAxis 0, Dir <-255, 0>"));

	// Held without news: nothing. Centred: released at the flush after the one that
	// first sees it centred.
	Input.Update(3);
	EXPECT_TRUE(Input.Keys().empty());
	pJoy->Push(0, 0x8000, 3500);
	Input.Update();
	EXPECT_TRUE(Input.Keys().empty());
	Input.Update();
	lEvents = Input.Events();
	ASSERT_EQ(lEvents.size(), 1u);
	EXPECT_EQ(lEvents[0].m_ScanKey32, 140 | Axis | 0x8000 | Dir(1));
	EXPECT_DOUBLE_EQ(lEvents[0].m_Time, 3.05);

	// The POV sits on the axis pair after the real axes: 9000 is (0xFFFF, 0x8000).
	pJoy->Push(36, 9000, 4000);
	Input.Update();
	EXPECT_EQ(Input.Keys(), (std::vector<uint32>{141 | Axis | Dir(2)}));
	pJoy->Push(36, 0xFFFFFFFF, 4100);
	Input.Update(2);
	EXPECT_EQ(Input.Keys(), (std::vector<uint32>{141 | Axis | 0x8000 | Dir(2)}));

	// Buttons carry their data as x.
	pJoy->Push(48 + 4 * 3, 0x80, 4200);
	pJoy->Push(48 + 4 * 3, 0x00, 4300);
	Input.Update();
	lEvents = Input.Events();
	ASSERT_EQ(lEvents.size(), 2u);
	EXPECT_EQ(lEvents[0].m_ScanKey32, 131u);
	EXPECT_EQ(lEvents[0].GetPosX(), 0x80);
	EXPECT_EQ(lEvents[1].m_ScanKey32, 131u | 0x8000);
	EXPECT_EQ(lEvents[0].m_Time, 0.0);
}

TEST(InputBackEnd, JoystickOverflowReleasesHeldButtons)
{
	CBackEndScope Input;
	CInputScriptedDevice* pJoy = Input.m_Env.m_spSource->AddJoystick(CStr("Pad"), 2, 12, 0);
	Input.Create();
	pJoy->Push(48, 0x80, 100);
	pJoy->Push(52, 0x80, 100);
	Input.Update();
	EXPECT_EQ(Input.Keys(), (std::vector<uint32>{128, 129}));
	for (int i = 0; i < 101; i++)
		pJoy->Push(56, (i & 1) ? 0 : 0x80, 200);
	Input.Update();
	std::vector<uint32> lKeys = Input.Keys();
	ASSERT_GE(lKeys.size(), 2u);
	EXPECT_EQ(lKeys[0], 128u | 0x8000);
	EXPECT_EQ(lKeys[1], 129u | 0x8000);
	EXPECT_FALSE(Input->IsPressed(128));
}

TEST(InputBackEnd, JoystickEnumerationAndPadMapping)
{
	CBackEndScope Input;
	CInputEventSource& Source = *Input.m_Env.m_spSource;
	CInputScriptedDevice* lpJoys[6];
	for (int i = 0; i < 6; i++)
		lpJoys[i] = Source.AddJoystick(CStr("Pad %d", i), 2, 4, 0);
	lpJoys[0]->m_bAttached = false;                                    // not attached: not listed
	lpJoys[2]->SetFailure(INPUTOP_QUERYPOLLED, INPUTRESULT_NOINTERFACE); // fails its Create
	Input.m_Env.m_pSystem->m_spEnv->SetKey("IN_JOYSTICK_MAPPING1", CStr("3"));
	Input.m_Env.m_pSystem->m_spEnv->SetKey("IN_JOYSTICK_MAPPING2", CStr("3"));
	Input.m_Env.m_pSystem->m_spEnv->SetKey("IN_JOYSTICK_MAPPING3", CStr("9"));
	Input.Create();
	EXPECT_EQ(Input->m_nJoysticks, 4);
	EXPECT_EQ(Input->GetNumDevices(), 6);
	EXPECT_TRUE(Input.m_Env.Logged("(CDI_Device_Joystick::Create) QueryInterface: Interface not supported."));
	EXPECT_TRUE(Input.m_Env.Written("\xA7" "cf80WARNING: (CInputContext_DInput::DI_CreateDevices) Unable to create joystick device 1."));

	// Listed joysticks 1, 3, 4, 5 become joysticks 0-3; the sixth device is ignored.
	auto PadOf = [&](int _iDevice) { return static_cast<CDI_Device_Joystick*>(Input->GetDevice(_iDevice))->m_iPad; };
	EXPECT_EQ(PadOf(2), 0);
	EXPECT_EQ(PadOf(3), 3); // IN_JOYSTICK_MAPPING1
	EXPECT_EQ(PadOf(4), 3); // IN_JOYSTICK_MAPPING2
	EXPECT_EQ(PadOf(5), 3); // 9 is no pad: the joystick's own number
	EXPECT_FALSE(lpJoys[0]->m_bAcquired);

	lpJoys[3]->Push(48 + 4, 0x80, 10);
	Input.Update();
	EXPECT_EQ(Input.Keys(), (std::vector<uint32>{176 + 1}));
}

TEST(InputBackEnd, TwoSticksDoNotReleaseEachOther)
{
	CBackEndScope Input;
	CInputScriptedDevice* pA = Input.m_Env.m_spSource->AddJoystick(CStr("A"), 4, 4, 0);
	CInputScriptedDevice* pB = Input.m_Env.m_spSource->AddJoystick(CStr("B"), 4, 4, 0);
	Input.Create();
	pA->Push(0, 0, 100);      // pad 0, left stick left
	pA->Push(12, 0xFFFF, 100); // pad 0, right stick down
	Input.Update();
	EXPECT_EQ(Input.Keys(), (std::vector<uint32>{140 | Axis | Dir(1), 141 | Axis | Dir(4)}));
	pB->Push(0, 0x8000, 200); // the other pad centred
	pA->Push(12, 0x8000, 200); // and the right stick of the first centred
	Input.Update(4);
	// Only the right stick of pad 0 lets go; its left stick is still held.
	EXPECT_EQ(Input.Keys(), (std::vector<uint32>{141 | Axis | 0x8000 | Dir(4)}));
	EXPECT_TRUE(Input->IsPressed(140));
}

TEST(InputBackEnd, NewMainWindowMessage)
{
	CBackEndScope Input;
	Input.Create();
	int nOpens = Input.m_Env.m_spSource->m_nOpens;
	Input.m_Env.m_pSystem->System_BroadcastMessage(CSS_Msg(CSS_MSG_WIN32_NEWMAINWINDOW, 0x1234, 0));
	EXPECT_TRUE(Input.m_Env.Written("(CInputContext_DInput::OnMessage) CSS_MSG_WIN32_NEWMAINWINDOW 00001234"));
	EXPECT_TRUE(Input.m_Env.Logged("(CInputContext_DInput::OnMessage) CSS_MSG_WIN32_NEWMAINWINDOW 00001234"));
	EXPECT_EQ(Input.m_Env.m_spSource->m_nOpens, nOpens);

	Input.m_Env.m_pSystem->m_hWnd = (void*)0xABCD;
	EXPECT_EQ(Input->OnMessage(CSS_Msg(CSS_MSG_WIN32_NEWMAINWINDOW, 0xABCD, 0)), 0);
	EXPECT_EQ(Input.m_Env.m_spSource->m_nOpens, nOpens + 1);
	EXPECT_EQ(Input->m_hWnd, (void*)0xABCD);

	// The window went away: the devices go with it.
	Input->OnMessage(CSS_Msg(CSS_MSG_WIN32_NEWMAINWINDOW, 0, 0));
	EXPECT_EQ(Input->GetNumDevices(), 0);
	EXPECT_EQ(Input->OnMessage(CSS_Msg(CSS_MSG_DISPLAYMODECHANGED)), 0);
}

TEST(InputBackEnd, ForceOfTheDevicesListIndex)
{
	CFrozenTime Clock(20.0);
	CBackEndScope Input;
	Input.Create();
	TPtr<CInputEnvelope> spEnvelope = new CInputEnvelope;
	spEnvelope->AddPoint(0.0f, 0.7f);
	spEnvelope->AddPoint(5.0f, 0.7f);
	Input->m_spPadEnvelopes->Append(1, spEnvelope);
	Input.Update();
	EXPECT_EQ(Input->GetDevice(0)->m_LastForce, 0.0f);
	EXPECT_FLOAT_EQ(Input->GetDevice(1)->m_LastForce, 0.7f);
}

TEST(InputBackEnd, MessageTexts)
{
	struct CCase
	{
		uint32 m_Code;
		const char* m_pText;
	};
	const CCase lCases[] = {
		{0x0, "No error."},
		{0x1, "Buffer has overflowed."},
		{0xC, "Effect was truncated and restarted."},
		{0x80004001, "Function called not supported"},
		{0x8007001E, "Input lost."},
		{0x800704DF, "Already initialized."},
		{0x99, "Unknown: 00000099"},
		{0x80000000, "Unknown: 80000000"},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(CInputContext_DInput::DI_MessageStr(int(Case.m_Code)), CStr(Case.m_pText));
}

TEST(InputBackEnd, CreatedByNameAndDestroyedWithLogLines)
{
	CInputEnv Env;
	Env.m_pSystem->m_hWnd = g_hWnd;
	{
		TPtr<CInputContext> spInput = MCreateInputContext();
		ASSERT_TRUE(spInput);
		EXPECT_STREQ(spInput->MRTC_ClassName(), "CInputContext_DInput");
		EXPECT_EQ(Env.m_pSystem->m_lpSubSystems.size(), 1u);
		EXPECT_EQ(static_cast<CInputContext_DInput*>(spInput.Get())->GetNumDevices(), 2);
	}
	EXPECT_TRUE(Env.m_pSystem->m_lpSubSystems.empty());
	EXPECT_TRUE(Env.Logged("(CInputContext_DInput::~CInputContext_DInput)"));
	EXPECT_TRUE(Env.Logged("(CInputContext_DInput::~CInputContext_DInput) Done"));
	for (const char* pName : {"CDI_Device_Keyboard", "CDI_Device_Mouse", "CDI_Device_Joystick"})
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(pName);
		EXPECT_TRUE(TDynamicCast<CDI_Device>(spObj)) << pName;
	}
}

TEST(InputBackEnd, EveryPovAngleGivesItsDirections)
{
	CBackEndScope Input;
	CInputScriptedDevice* pJoy = Input.m_Env.m_spSource->AddJoystick(CStr("Pad"), 2, 4, 1);
	Input.Create();
	// The POV is axis pair 1 (code 141): x left 1, right 2; y up 3, down 4. A diagonal
	// shapes to about 180 on both axes, past the threshold of 128.
	const uint32 P = 141 | Axis;
	struct CCase
	{
		uint32 m_Angle;
		std::vector<uint32> m_lDowns;
	};
	const CCase lCases[] = {
		{0, {P | Dir(3)}},
		{4500, {P | Dir(2), P | Dir(3)}},
		{9000, {P | Dir(2)}},
		{13500, {P | Dir(2), P | Dir(4)}},
		{18000, {P | Dir(4)}},
		{22500, {P | Dir(1), P | Dir(4)}},
		{27000, {P | Dir(1)}},
		{31500, {P | Dir(1), P | Dir(3)}},
		{1000, {}},       // between two directions: centred
		{0xFFFFFFFF, {}}, // centred
	};
	uint32 Time = 1000;
	for (const CCase& c : lCases)
	{
		pJoy->Push(36, c.m_Angle, Time += 100);
		Input.Update();
		EXPECT_EQ(Input.Keys(), c.m_lDowns) << c.m_Angle;
		// Centred again: whatever was pressed lets go within three reads.
		pJoy->Push(36, 0xFFFFFFFF, Time += 100);
		Input.Update(3);
		for (uint32 Key : Input.Keys())
			EXPECT_TRUE(Key & 0x8000) << c.m_Angle << ": " << Key;
	}
	// Pairs and axes outside the stick are ignored.
	CDI_Device_Joystick* pDevice = static_cast<CDI_Device_Joystick*>(Input->GetDevice(2));
	pDevice->SetPOV(4, 0, 1.0);
	pDevice->SetPOV(-1, 0, 1.0);
	pDevice->SetAxis(8, 0, 1.0);
	pDevice->SetAxis(-1, 0, 1.0);
	pDevice->FlushAxes();
	EXPECT_TRUE(Input.Keys().empty());
	// The single-axis curve saturates outside the range.
	EXPECT_EQ(pDevice->ShapeAxis(70000), 255);
	EXPECT_EQ(pDevice->ShapeAxis(-70000), -255);
	EXPECT_EQ(pDevice->ShapeAxis(32768), 0);
}

TEST(InputBackEnd, AJoystickThatRefusesAStepIsLeftOutWithItsReason)
{
	struct CCase
	{
		EInputDeviceOp m_Op;
		const char* m_pLogged; // null: no line of its own
	};
	const CCase lCases[] = {
		{INPUTOP_SETBUFFERSIZE, "(CDI_Device_Joystick::Create) SetBufferSize failed."},
		{INPUTOP_SETDATAFORMAT, "(CDI_Device_Joystick::Create) SetDataFormat failed."},
		{INPUTOP_SETCOOPLEVEL, nullptr},
		{INPUTOP_GETCAPS, nullptr},
	};
	for (const CCase& c : lCases)
	{
		CBackEndScope Input;
		CInputScriptedDevice* pJoy = Input.m_Env.m_spSource->AddJoystick(CStr("Pad"), 2, 4, 0);
		pJoy->SetFailure(c.m_Op, INPUTRESULT_INVALIDPARAM);
		Input.Create();
		EXPECT_EQ(Input->m_nJoysticks, 0) << c.m_Op;
		EXPECT_EQ(Input->GetNumDevices(), 2) << c.m_Op;
		EXPECT_TRUE(Input.m_Env.Written("\xA7" "cf80WARNING: (CInputContext_DInput::DI_CreateDevices) Unable to create joystick device 1."))
			<< c.m_Op;
		if (c.m_pLogged)
		{
			EXPECT_TRUE(Input.m_Env.Logged(c.m_pLogged)) << c.m_Op;
		}
		if (c.m_Op == INPUTOP_SETDATAFORMAT)
		{
			EXPECT_TRUE(Input.m_Env.Logged("(CDI_Device::SetDataFormat) Invalid parameter."));
		}
	}
	{
		// A keyboard whose format is refused still counts as created; the refusal is logged.
		CBackEndScope Input;
		Input.m_Env.m_pKeyboard->SetFailure(INPUTOP_SETDATAFORMAT, INPUTRESULT_UNSUPPORTED);
		Input.Create();
		EXPECT_EQ(Input->GetNumDevices(), 2);
		EXPECT_TRUE(Input.m_Env.Logged("(CDI_Device::SetDataFormat) Function called not supported"));
	}
}

TEST(InputBackEnd, JoystickCountsAreCappedAndAFifthJoystickIsIgnored)
{
	CBackEndScope Input;
	CInputEventSource& Source = *Input.m_Env.m_spSource;
	Source.AddJoystick(CStr("Many"), 10, 20, 6);
	Source.AddJoystick(CStr("NoRoom"), 7, 4, 4);
	Source.AddJoystick(CStr("OnlyPovs"), 0, 4, 6);
	Source.AddJoystick(CStr("D"), 2, 4, 0);
	CInputScriptedDevice* pFifth = Source.AddJoystick(CStr("E"), 2, 4, 0);
	Input.Create();
	EXPECT_EQ(Input->m_nJoysticks, 4);
	EXPECT_EQ(Input->GetNumDevices(), 6);
	EXPECT_FALSE(pFifth->m_bAcquired);
	auto Counts = [&](int _iDevice) {
		const CDI_Device_Joystick* p = static_cast<CDI_Device_Joystick*>(Input->GetDevice(_iDevice));
		return std::vector<int> {p->m_nAxes, p->m_nPOVs, p->m_nButtons};
	};
	// At most 8 axes and 12 buttons; the POVs fit the axis pairs left, at most 4.
	EXPECT_EQ(Counts(2), (std::vector<int> {8, 0, 12}));
	EXPECT_EQ(Counts(3), (std::vector<int> {7, 0, 4}));
	EXPECT_EQ(Counts(4), (std::vector<int> {0, 4, 4}));
	EXPECT_EQ(Counts(5), (std::vector<int> {2, 0, 4}));
}

TEST(InputBackEnd, JoystickReadsSurviveFailedPollsAndReads)
{
	CBackEndScope Input;
	CInputScriptedDevice* pJoy = Input.m_Env.m_spSource->AddJoystick(CStr("Pad"), 2, 4, 0);
	Input.Create();
	// Polling fails for good: nothing is read.
	pJoy->Push(48, 0x80, 10);
	pJoy->SetFailure(INPUTOP_POLL, INPUTRESULT_INPUTLOST);
	Input.Update(2);
	EXPECT_TRUE(Input.Keys().empty());
	// The buffered read fails: nothing now, everything at the next read.
	pJoy->SetFailure(INPUTOP_POLL, 0);
	pJoy->SetFailure(INPUTOP_GETDEVICEDATA, INPUTRESULT_INVALIDPARAM);
	Input.Update();
	EXPECT_TRUE(Input.Keys().empty());
	pJoy->SetFailure(INPUTOP_GETDEVICEDATA, 0);
	Input.Update();
	EXPECT_EQ(Input.Keys(), (std::vector<uint32> {128}));
	// A lost joystick is taken back by its next poll.
	pJoy->Lose();
	Input.Update();
	EXPECT_TRUE(pJoy->m_bAcquired);
	pJoy->Push(48, 0x00, 20);
	Input.Update();
	EXPECT_EQ(Input.Keys(), (std::vector<uint32> {128 | 0x8000}));

	// A keyboard whose read fails gives nothing and reads again next time.
	Input.m_Env.m_pKeyboard->PushKey(30, true, 30);
	Input.m_Env.m_pKeyboard->SetFailure(INPUTOP_GETDEVICEDATA, INPUTRESULT_INVALIDPARAM);
	Input.Update();
	EXPECT_TRUE(Input.Keys().empty());
	Input.m_Env.m_pKeyboard->SetFailure(INPUTOP_GETDEVICEDATA, 0);
	Input.Update();
	EXPECT_EQ(Input.Keys().size(), 1u);
}

TEST(InputBackEnd, RefreshBusyAndWindowHooksReadAndRecreate)
{
	CBackEndScope Input;
	Input.m_Env.m_pKeyboard->m_Caps.m_FFMinTimeResolution = 0x10;
	Input.m_Env.m_pKeyboard->m_Caps.m_FirmwareRevision = 0x21;
	Input.m_Env.m_pKeyboard->m_Caps.m_HardwareRevision = 0x32;
	Input.m_Env.m_pKeyboard->m_Caps.m_FFDriverVersion = 0x43;
	Input.Create();
	for (const char* pLine : {"  FFMinTimeResolution      00000010", "  Firmware Revision        00000021",
			 "  Hardware Revision        00000032", "  Driver Version           00000043"})
		EXPECT_TRUE(Input.m_Env.Logged(pLine)) << pLine;

	// The refresh and busy hooks read the devices.
	Input.m_Env.m_pKeyboard->PushKey(30, true, 10);
	Input->OnRefresh(0);
	EXPECT_EQ(Input.Keys().size(), 1u);
	Input.m_Env.m_pKeyboard->PushKey(30, false, 20);
	Input->OnBusy(0);
	EXPECT_EQ(Input.Keys().size(), 1u);

	// A window is taken only when it differs.
	const int nOpens = Input.m_Env.m_spSource->m_nOpens;
	Input->DI_SethWnd(g_hWnd);
	EXPECT_EQ(Input.m_Env.m_spSource->m_nOpens, nOpens);
	void* const hHigh = reinterpret_cast<void*>(uintptr_t(1) << 40);
	Input->DI_SethWnd(hHigh);
	EXPECT_EQ(Input.m_Env.m_spSource->m_nOpens, nOpens + 1);
	EXPECT_EQ(Input->m_hWnd, hHigh);
	// A window without low bits is announced as 1: the same window, nothing recreated.
	Input.m_Env.m_pSystem->m_hWnd = hHigh;
	Input->OnMessage(CSS_Msg(CSS_MSG_WIN32_NEWMAINWINDOW, 1, 0));
	EXPECT_EQ(Input.m_Env.m_spSource->m_nOpens, nOpens + 1);
	EXPECT_EQ(Input->GetNumDevices(), 2);
}

TEST(InputBackEnd, WithoutARegisteredSourceAScriptedKeyboardAndMouseAreThere)
{
	TPtr<IInputDeviceSource> spSource;
	ASSERT_EQ(MInput_CreateDeviceSource(nullptr, 0x0700, spSource), uint32(INPUTRESULT_OK));
	ASSERT_TRUE(spSource);
	TList_Vector<CInputDeviceInfo> lDevices;
	spSource->EnumDevices(INPUTDEVICE_TYPE_KEYBOARD, true, lDevices);
	EXPECT_EQ(lDevices.Len(), 1);
	lDevices.Clear();
	spSource->EnumDevices(INPUTDEVICE_TYPE_MOUSE, true, lDevices);
	EXPECT_EQ(lDevices.Len(), 1);
	TPtr<IInputDevice> spKeyboard;
	EXPECT_EQ(spSource->CreateDevice(INPUTDEVICE_ID_KEYBOARD, spKeyboard), uint32(INPUTRESULT_OK));
	EXPECT_TRUE(spKeyboard);

	// A data format holds at most its 32 objects.
	CInputDataFormat Format;
	for (int i = 0; i < CInputDataFormat::MAX_OBJECTS; i++)
		EXPECT_TRUE(Format.AddObject(INPUTOBJ_BUTTON, uint32(i)));
	EXPECT_FALSE(Format.AddObject(INPUTOBJ_BUTTON, 99));
	EXPECT_EQ(Format.m_nObjects, int(CInputDataFormat::MAX_OBJECTS));

	// A device without a source, or not created, reads and logs nothing.
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CDI_Device_Keyboard");
	TPtr<CDI_Device> spDevice = TDynamicCast<CDI_Device>(spObj);
	ASSERT_TRUE(spDevice);
	EXPECT_FALSE(spDevice->Create(nullptr, nullptr, nullptr, INPUTDEVICE_ID_KEYBOARD, 0));
	EXPECT_FALSE(spDevice->SetDataFormat(CInputDataFormat::Keyboard()));
	spDevice->LogCapabilities();
	spDevice->Read();
	TPtr<CReferenceCount> spJoyObj = MRTC_GetObjectManager()->CreateObject("CDI_Device_Joystick");
	TPtr<CDI_Device> spJoy = TDynamicCast<CDI_Device>(spJoyObj);
	ASSERT_TRUE(spJoy);
	spJoy->Read();
}

TEST(InputBackEnd, AfterABufferOverflowTheAxesReadAsCentred)
{
	CBackEndScope Input;
	CInputScriptedDevice* pJoy = Input.m_Env.m_spSource->AddJoystick(CStr("Pad"), 2, 4, 0);
	Input.Create();
	pJoy->Push(0, 0, 100); // stick fully left
	Input.Update();
	EXPECT_EQ(Input.Keys(), (std::vector<uint32> {140 | Axis | Dir(1)}));
	// The release of the stick is among the lost events; the next news is of the other
	// axis only. The lost X must not read as fully left (0): the stick lets go.
	for (int i = 0; i < 101; i++)
		pJoy->Push(48, (i & 1) ? 0 : 0x80, 200);
	Input.Update();
	Input.Keys();
	pJoy->Push(4, 0x8000, 300);
	Input.Update(3);
	EXPECT_EQ(Input.Keys(), (std::vector<uint32> {140 | Axis | 0x8000 | Dir(1)}));
	EXPECT_FALSE(Input->IsPressed(140));
}
