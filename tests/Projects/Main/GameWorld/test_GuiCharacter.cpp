// The GUI character (an anim-graph instance on the system clock with its own callbacks,
// deferred actions and drawing) and the model preview window that shows the player's
// own character, opened through the game client from its client GUI registry.
#include "ClientQuorvelSupport.h"

#include "AGITestSupport.h"
#include "FrozenClock.h"

#include "Gui/GUICharacter.h"
#include "Gui/WClientWndMod.h"

#include "WDataCore.h"
#include "WDataRes_Anim.h"
#include "WDataRes_AnimGraph.h"
#include "XRAnim.h"
#include "WDataRes_Models.h"
#include "XRAnimState.h"
#include "XRSkeleton.h"

#include "MRC_Util2D.h"
#include "Misc/MConsole.h"

#include <cmath>
#include <set>

using namespace NQuorvelTest;

namespace
{
const char* const g_pPreviewGui = R"(*WINDOW Preview
{
	*CLASSNAME K7ClientMenu
	*RGN "0,0,640,480"
	*WINDOW CHARMODEL
	{
		*CLASSNAME K7Model
		*RGN "0,0,320,240"
		*ANIMGRAPH Preview
		*ANIMLIST PreviewList
		*ANIMSTATE "IDLE.ACTION_START"
		*OFFSET "-100,0,10"
	}
}
*WINDOW Lone
{
	*CLASSNAME K7Model
	*RGN "0,0,320,240"
	*ANIMGRAPH Preview
	*ANIMLIST PreviewList
	*ANIMSTATE "IDLE.ACTION_START"
}
)";

// Idle kinds as state constant 0: IDLE 0, IDLE_REST 1, LOCKED 4, WAVE and DANCE 3,
// BARE none. Every exported action waits on a property that never holds, except the
// way back from WAVE and DANCE after a second.
std::string Action(const char* _pName, const char* _pTarget, const char* _pCondition = "\"NEVER = 1\"")
{
	return std::string("*") + _pName + " { *EXPORT *MOVETOKEN { *TARGETSTATE " + _pTarget + " } *CONDITIONSET { *" +
		   _pCondition + " } } ";
}

std::string PreviewGraph()
{
	return "*ANIMGRAPH {"
		   " *DECLARATIONS { *PROPERTIES { *STATETIME 0 *ANIMTIME 1 *RANDOM 6 *RANDMOD 7 *NEVER 19 }"
		   "  *OPERATORS { *\"=\" 0 *\">=\" 3 } *EFFECTS { *SETCOMBO 0 } *STATECONSTANTS { *IDLEKIND 0 } }"
		   " *STATES IDLE {"
		   "  *IDLE { *CONSTANTS { *IDLEKIND 0 } *ACTIONS { " +
		   Action("ACTION_START", "IDLE") + Action("ACTION_REST", "IDLE_REST") + Action("ACTION_FLIP", "IDLE_FLIP") +
		   Action("ACTION_LOCK", "LOCKED") + Action("ACTION_WAVE", "WAVE") + Action("ACTION_BARE", "BARE") +
		   Action("ACTION_SECRETDANCE1", "DANCE") +
		   "} }"
		   "  *IDLE_REST { *CONSTANTS { *IDLEKIND 1 } *ACTIONS { " +
		   Action("ACTION_TOIDLE", "IDLE") +
		   "} }"
		   "  *IDLE_FLIP { *CONSTANTS { *IDLEKIND 2 } *ACTIONS { " +
		   Action("ACTION_TOIDLE", "IDLE") +
		   "} }"
		   "  *LOCKED { *CONSTANTS { *IDLEKIND 4 } *ACTIONS { " +
		   Action("ACTION_FREE", "IDLE") +
		   "} }"
		   "  *WAVE { *CONSTANTS { *IDLEKIND 3 } *ACTIONS { " +
		   Action("ACTION_BACK", "IDLE", "\"STATETIME >= 1\"") +
		   "} }"
		   "  *DANCE { *CONSTANTS { *IDLEKIND 3 } *ACTIONS { " +
		   Action("ACTION_BACK", "IDLE", "\"STATETIME >= 1\"") +
		   "} }"
		   "  *BARE { *ACTIONS { " +
		   Action("ACTION_BACK", "IDLE") + "} } } }";
}

// A model resource held by the test, always loaded.
class CHeldModelRc : public CWRes_Model
{
public:
	TPtr<CXR_Model> m_spModel;
	CXR_Model* GetModel() override { return m_spModel; }
	int IsLoaded() override { return 1; }
};

// A model with a skeleton of two nodes that notes every render.
class CNotedModel : public CXR_Model
{
public:
	CXR_Skeleton m_Skel;
	int m_nRendered = 0;
	bool m_bRaise = false; // the next render raises
	CXR_AnimStateRec m_LastState;
	CNotedModel() { m_Skel.m_lNodes.SetLen(2); }
	CXR_Skeleton* GetSkeleton() override { return &m_Skel; }
	void OnRender(CXR_Engine*, CRenderContext*, CXR_VBManager*, CXR_ViewClipInterface*, TPtr<CXR_WorldLightState>,
		CXR_AnimStateRec* _pAnimState, const CMat4Dfp32&, const CMat4Dfp32&, int) override
	{
		m_nRendered++;
		if (_pAnimState)
			m_LastState = *_pAnimState;
		if (m_bRaise)
		{
			m_bRaise = false;
			ThrowError_static("OnRender", "the device went away");
		}
	}
};

// The client fixture with the preview GUI and, in its resource mapping, the compiled
// graph "XAG:Preview", an empty anim list "XAL:PreviewList" and a noted model.
class GuiCharacter : public QuorvelClientTest
{
public:
	NTestSupport::CFrozenClock m_Clock {1000.0};
	NTestSupport::CTempFolder m_GraphFolder;
	TPtr<CNotedModel> m_spModel = new CNotedModel;
	int m_iModel = 0;

	void SetUp() override
	{
		m_ClientGui = g_pPreviewGui;
		QuorvelClientTest::SetUp();
		spCXRAG spGraph = NAGITest::CompileGraph(PreviewGraph(), m_GraphFolder.m_Path);
		ASSERT_TRUE(spGraph);
		TPtr<CWRes_AnimGraph> spGraphRc = new CWRes_AnimGraph;
		spGraphRc->m_spAnimGraph = spGraph;
		Hold(spGraphRc.Get(), WRESOURCE_CLASS_ANIMGRAPH, "XAG:Preview");
		TPtr<CWRes_AGAnimList> spListRc = new CWRes_AGAnimList;
		spListRc->m_spAnimList = new CXRAG_AnimList;
		Hold(spListRc.Get(), WRESOURCE_CLASS_AGANIMLIST, "XAL:PreviewList");
		TPtr<CHeldModelRc> spModelRc = new CHeldModelRc;
		spModelRc->m_spModel = m_spModel.Get();
		m_iModel = Hold(spModelRc.Get(), WRESOURCE_CLASS_XMD, "XMD:Noted");
	}
	// Appends a resource to the client's mapping under a name it answers.
	int Hold(CWResource* _pRc, int _iClass, const char* _pName)
	{
		CMapData* pMap = m_spClient->m_spMapData;
		const int i = pMap->m_lspResources.Len();
		_pRc->m_iClass = uint8(_iClass);
		_pRc->m_Name = _pName;
		pMap->m_lspResources.SetLen(i + 1);
		pMap->m_lspResources[i] = spCWResource(_pRc);
		pMap->UpdateHashTable(i);
		return i;
	}
	// A character keyed like the preview's and bound to the client.
	void Bind(CGUICharacter& _Char, const char* _pStart = "IDLE.ACTION_START")
	{
		_Char.EvaluateKey("ANIMGRAPH", "Preview");
		_Char.EvaluateKey("ANIMLIST", "PreviewList");
		_Char.EvaluateKey("ANIMSTATE", _pStart);
		_Char.Init(nullptr, m_spClient.Get());
	}
	// The exported name of the state token 0 is in, "" when none.
	static std::string StateOf(CGUICharacter& _Char)
	{
		CWAGI_Token* pToken = _Char.m_AGI.GetTokenFromID(0);
		if (!pToken || pToken->GetNumStateInstances() == 0)
			return "";
		const CWAGI_StateInstance* pSI = pToken->GetStateInstance(pToken->GetNumStateInstances() - 1);
		return std::string(_Char.m_AGI.m_spAnimGraph->GetExportedStateName(int16(pSI->m_iState)).Str());
	}
	CMWnd* Open(const char* _pName)
	{
		SetGameKey("WINDOW", _pName);
		m_spClient->Refresh();
		return m_spClient->m_spWindow.Get();
	}
	static void Init(CMWnd* _pWnd)
	{
		CMWnd_Message Msg(WMSG_PRESSED, "Init");
		_pWnd->OnMessage(&Msg);
	}
};

// Condition_StateTime at game time _s with a step and the context flag.
bool StateTimeAt(CGUICharacter& _Char, fp32 _s, fp32 _Step, uint8 _Flag, int _Op, fp32 _c, fp32& _f)
{
	const CWAGI_Context C(nullptr, nullptr, CFixedTime(_s), _Step, _Flag);
	return _Char.Condition_StateTime(&C, nullptr, uint8(_Op), _c, _f);
}
} // namespace

TEST(GuiCharacterCallbacks, OperatorsAndTimedConditions)
{
	// The operators, 6 a whole multiple (never for a step of 0 or less).
	struct
	{
		int m_Op;
		fp32 m_a, m_b;
		bool m_Expected;
	} lOps[] = {{0, 2, 2, true}, {0, 2, 3, false}, {1, 3, 2, true}, {1, 2, 2, false}, {2, 1, 2, true}, {3, 2, 2, true},
		{3, 1, 2, false}, {4, 2, 2, true}, {4, 3, 2, false}, {5, 1, 2, true}, {5, 2, 2, false}, {6, 4, 2, true},
		{6, 0, 2, true}, {6, 3, 2, false}, {6, -2, 2, false}, {6, 4, 0, false}, {6, 4, -2, false}, {6, 6e9f, 3.0f, true}, {6, 0.75f, 0.25f, true},
		{7, 1, 1, false}};
	for (const auto& c : lOps)
		EXPECT_EQ(CGUICharacter::Operate(c.m_Op, c.m_a, c.m_b), c.m_Expected) << c.m_Op << " " << c.m_a << " " << c.m_b;

	CGUICharacter Char;
	Char.m_StateStartTime = CFixedTime(10.0f);
	fp32 f = -1.0f;
	// c = -1 answers false whatever the operator.
	for (int Op = 0; Op <= 6; Op++)
		EXPECT_FALSE(StateTimeAt(Char, 10.0f, 0.05f, 1, uint8(Op), -1.0f, f)) << Op;
	// A multiple test: state time 4 with c = 2 holds at once only with the flag set.
	EXPECT_TRUE(StateTimeAt(Char, 14.0f, 0.05f, 1, 6, 2.0f, f));
	EXPECT_EQ(f, 0.0f);
	EXPECT_FALSE(StateTimeAt(Char, 14.0f, 0.05f, 0, 6, 2.0f, f));
	// 3.9 is 0.1 before the next multiple: not within a step of 0.05, within one of 0.2.
	EXPECT_FALSE(StateTimeAt(Char, 13.9f, 0.05f, 1, 6, 2.0f, f));
	EXPECT_TRUE(StateTimeAt(Char, 13.9f, 0.2f, 1, 6, 2.0f, f));
	EXPECT_NEAR(f, 0.5f, 1e-3f);
	// The plain rule with ">=" (3): reached within the step at its fraction; passed
	// already; beyond the step.
	EXPECT_TRUE(StateTimeAt(Char, 10.98f, 0.05f, 1, 3, 1.0f, f));
	EXPECT_NEAR(f, 0.4f, 2e-3f);
	EXPECT_TRUE(StateTimeAt(Char, 12.0f, 0.05f, 1, 3, 1.0f, f));
	EXPECT_EQ(f, 0.0f);
	EXPECT_FALSE(StateTimeAt(Char, 10.5f, 0.05f, 1, 3, 1.0f, f));
	// d = 0 with "=": true with the flag, else false (">" would give 0.0001).
	EXPECT_TRUE(StateTimeAt(Char, 11.0f, 0.05f, 1, 0, 1.0f, f));
	EXPECT_FALSE(StateTimeAt(Char, 11.0f, 0.05f, 0, 0, 1.0f, f));
	EXPECT_TRUE(StateTimeAt(Char, 11.0f, 0.05f, 0, 1, 1.0f, f));
	EXPECT_EQ(f, 0.0001f);

	// The combo value: set by an effect with exactly one parameter, compared directly.
	const fp32 lOne[] = {3.7f}, lTwo[] = {5.0f, 6.0f};
	CXRAG_ICallbackParams One(lOne, 1), Two(lTwo, 2);
	Char.Effect_SetCombo(nullptr, &One);
	EXPECT_EQ(Char.m_ComboValue, 3);
	Char.Effect_SetCombo(nullptr, &Two);
	Char.Effect_SetCombo(nullptr, nullptr);
	EXPECT_EQ(Char.m_ComboValue, 3);
	EXPECT_TRUE(Char.Condition_Combo(nullptr, nullptr, 0, 3.0f, f));
	EXPECT_FALSE(Char.Condition_Combo(nullptr, nullptr, 2, 3.0f, f));
}

TEST(GuiCharacterCallbacks, TheTablesAnswerTheStateAndAnimationTimes)
{
	CGUICharacter Char;
	Char.RegisterCallbacks();
	EXPECT_EQ(Char.m_nConditions, 10);
	EXPECT_EQ(Char.m_nProperties, 20);
	EXPECT_EQ(Char.m_nOperators, 10);
	EXPECT_EQ(Char.m_nEffects, 1);
	EXPECT_EQ(Char.AG_InitCallbacks(), 10);

	// The operators as the graph reaches them; the empty entries answer false.
	struct
	{
		int m_Op;
		fp32 m_a, m_b;
		bool m_Expected;
	} lOps[] = {{0, 2, 2, true}, {1, 3, 2, true}, {1, 2, 2, false}, {2, 1, 2, true}, {2, 2, 2, false}, {3, 2, 2, true},
		{3, 1, 2, false}, {4, 2, 2, true}, {4, 3, 2, false}, {5, 1, 2, true}, {5, 2, 2, false}, {6, 6, 2, true},
		{6, 5, 2, false}, {7, 1, 1, false}, {9, 1, 1, false}, {10, 1, 1, false}};
	for (const auto& c : lOps)
		EXPECT_EQ(Char.ApplyOperator(nullptr, c.m_Op, c.m_a, c.m_b), c.m_Expected) << c.m_Op << " " << c.m_a << " " << c.m_b;

	// The cached state instance: entered at 10 s, animation offset 0.5, layer start
	// 0.25, time scale 2, loop 1.5 s, no sequence. At game time 12 the state time is 2
	// and the animation time 0.5 + 0.25 + 2 x 2 = 4.75.
	Char.m_StateStartTime = CFixedTime(10.0f);
	Char.m_AnimTimeOffset = 0.5f;
	Char.m_LayerStartTime = 0.25f;
	Char.m_LayerTimeScale = 2.0f;
	Char.m_LoopLength = 1.5f;
	Char.m_Random = 0.25f;
	const CWAGI_Context At12(nullptr, nullptr, CFixedTime(12.0f), 0.05f, 1);
	const CWAGI_Context At9(nullptr, nullptr, CFixedTime(9.0f), 0.05f, 1);
	EXPECT_NEAR(Char.GetProperty(&At12, 0, nullptr), 2.0f, 1e-4f);
	EXPECT_NEAR(Char.GetProperty(&At12, 1, nullptr), 4.75f, 1e-4f);
	// Before the state began its time is 0.
	EXPECT_EQ(Char.GetProperty(&At9, 0, nullptr), 0.0f);
	EXPECT_NEAR(Char.GetProperty(&At9, 1, nullptr), 0.75f, 1e-4f);
	const fp32 lFour[] = {4.0f};
	CXRAG_ICallbackParams Four(lFour, 1), None(nullptr, 0);
	EXPECT_EQ(Char.GetProperty(&At12, 6, &Four), 1.0f);
	EXPECT_EQ(Char.GetProperty(&At12, 6, &None), 0.25f);
	EXPECT_EQ(Char.GetProperty(&At12, 6, nullptr), 0.25f);
	EXPECT_EQ(Char.GetProperty(&At12, 7, &Four), 1.0f);
	for (int i : {2, 5, 8, 19, 20, -1})
		EXPECT_EQ(Char.GetProperty(&At12, i, &Four), 0.0f) << i;

	// The timed conditions with ">=" (3) and "<" (2) in a step of 0.05 s.
	struct
	{
		int m_iCondition;
		int m_Op;
		fp32 m_c;
		bool m_Expected;
		fp32 m_Fraction;
	} lConditions[] = {
		// Looped time: d = (c - 4.75) / 2.
		{1, 3, 4.8f, true, 0.5f},   // d = 0.025, within the step
		{1, 3, 5.0f, false, 0.0f},  // d = 0.125, beyond it
		{1, 3, 4.0f, true, 0.0f},   // passed already
		{1, 2, 5.0f, true, 0.0f},   // "<" holds before it is reached
		// Loop count, animation form: d = (c x 1.5 - 4.75) / 2.
		{3, 3, 3.2f, true, 0.5f},   // d = 0.025
		{3, 3, 3.0f, true, 0.0f},   // d < 0
		{3, 3, 4.0f, false, 0.0f},  // d = 0.625
		// Loop count, state form: d = c x 1.5 - 2, no scale.
		{2, 3, 1.35f, true, 0.5f},  // d = 0.025
		{2, 3, 1.4f, false, 0.0f},  // d = 0.1
		{2, 2, 1.4f, true, 0.0f},
	};
	for (const auto& c : lConditions)
	{
		fp32 f = -1.0f;
		EXPECT_EQ(Char.TestCondition(&At12, c.m_iCondition, nullptr, c.m_Op, c.m_c, f), c.m_Expected)
			<< c.m_iCondition << " " << c.m_Op << " " << c.m_c;
		if (c.m_Expected)
		{
			EXPECT_NEAR(f, c.m_Fraction, 1e-3f) << c.m_iCondition << " " << c.m_Op << " " << c.m_c;
		}
	}
	// A time scale of 0 divides by 1: d = c - 0.75 for the looped time.
	Char.m_LayerTimeScale = 0.0f;
	fp32 f = -1.0f;
	EXPECT_TRUE(Char.TestCondition(&At12, 1, nullptr, 3, 0.77f, f));
	EXPECT_NEAR(f, 0.4f, 1e-3f);
	// Condition 9 is the combo value, set by effect 0.
	const fp32 lTwo[] = {2.9f};
	CXRAG_ICallbackParams Two(lTwo, 1);
	Char.InvokeEffect(&At12, 0, &Two);
	EXPECT_EQ(Char.m_ComboValue, 2);
	EXPECT_TRUE(Char.TestCondition(&At12, 9, nullptr, 0, 2.0f, f));
	EXPECT_FALSE(Char.TestCondition(&At12, 9, nullptr, 1, 2.0f, f));
}

TEST(GuiCharacterCallbacks, ModelTextFillsTheModelAndTheAttachment)
{
	CGUICharacter Char;
	Char.EvaluateKey("MODEL", "7:3:11:12:2:1:0.5,1.5,2.5");
	EXPECT_EQ(Char.m_iModel, 7);
	EXPECT_EQ(Char.m_Attachment.m_iModel[0], 3);
	EXPECT_EQ(Char.m_Attachment.m_iModel[1], 11);
	EXPECT_EQ(Char.m_Attachment.m_iModel[2], 12);
	EXPECT_EQ(Char.m_Attachment.m_iAttachPoint[0], 2);
	EXPECT_EQ(Char.m_Attachment.m_iAttachRotTrack, 1);
	const CVec3Dfp32 Angles = Char.m_Attachment.GetAttachAngles();
	EXPECT_EQ(Angles.k[0], 0.5f);
	EXPECT_EQ(Angles.k[1], 1.5f);
	EXPECT_EQ(Angles.k[2], 2.5f);
	// A new description clears the old attachment first; missing fields read 0.
	Char.EvaluateKey("MODEL", "9:4");
	EXPECT_EQ(Char.m_iModel, 9);
	EXPECT_EQ(Char.m_Attachment.m_iModel[0], 4);
	EXPECT_EQ(Char.m_Attachment.m_iModel[1], 0);
	Char.EvaluateKey("MODEL", "garbage");
	EXPECT_EQ(Char.m_iModel, 0);
	// OFFSET repeats the last number read; the other keys are names.
	Char.EvaluateKey("OFFSET", "-100,5");
	EXPECT_EQ(Char.m_Offset.k[0], -100.0f);
	EXPECT_EQ(Char.m_Offset.k[2], 5.0f);
	EXPECT_TRUE(Char.EvaluateKey("UNKNOWN", "x"));
}

TEST(GuiCharacterCallbacks, ModelFieldsThatDoNotFitTheirRecordReadAsZero)
{
	// Main model 32 bits, attachment models 16 bits, attach point and joint 8 bits: a
	// value at its limit is kept, one past it reads 0 (nothing), never a wrapped value
	// that would name another model or joint.
	CGUICharacter Char;
	Char.EvaluateKey("MODEL", "2147483647:32767:-32768:12:255:255:0,0,0");
	EXPECT_EQ(Char.m_iModel, 2147483647);
	EXPECT_EQ(Char.m_Attachment.m_iModel[0], 32767);
	EXPECT_EQ(Char.m_Attachment.m_iModel[1], -32768);
	EXPECT_EQ(Char.m_Attachment.m_iModel[2], 12);
	EXPECT_EQ(Char.m_Attachment.m_iAttachPoint[0], 255);
	EXPECT_EQ(Char.m_Attachment.m_iAttachRotTrack, 255);
	Char.EvaluateKey("MODEL", "2147483648:32768:-32769:70000:256:-1:0,0,0");
	EXPECT_EQ(Char.m_iModel, 0);
	EXPECT_EQ(Char.m_Attachment.m_iModel[0], 0);
	EXPECT_EQ(Char.m_Attachment.m_iModel[1], 0);
	EXPECT_EQ(Char.m_Attachment.m_iModel[2], 0);
	EXPECT_EQ(Char.m_Attachment.m_iAttachPoint[0], 0);
	EXPECT_EQ(Char.m_Attachment.m_iAttachRotTrack, 0);
	// 2^32 + 1 is no model 1.
	Char.EvaluateKey("MODEL", "4294967297:65537");
	EXPECT_EQ(Char.m_iModel, 0);
	EXPECT_EQ(Char.m_Attachment.m_iModel[0], 0);
	Char.EvaluateKey("MODEL", "99999999999999999999999:1");
	EXPECT_EQ(Char.m_iModel, 0);
	EXPECT_EQ(Char.m_Attachment.m_iModel[0], 1);
}

TEST_F(GuiCharacter, ActionsWaitForIdleWhileResting)
{
	CGUICharacter Char;
	Bind(Char);
	ASSERT_TRUE(Char.m_bInitialised);
	EXPECT_EQ(StateOf(Char), "IDLE");
	EXPECT_EQ(Char.m_IdleKind, 0);

	// Resting: the action is kept and the graph goes back to idle first, then plays it.
	Char.PlayAction(0, "IDLE.ACTION_REST");
	EXPECT_EQ(StateOf(Char), "IDLE_REST");
	EXPECT_EQ(Char.m_IdleKind, 1);
	Char.PlayAction(0, "IDLE.ACTION_WAVE");
	EXPECT_EQ(StateOf(Char), "WAVE");
	EXPECT_EQ(Char.m_IdleKind, 3);
	EXPECT_EQ(Char.m_PendingAction.Len(), 0);

	// The same from a fidget (kind 2).
	Char.PlayAction(0, "WAVE.ACTION_BACK");
	Char.PlayAction(0, "IDLE.ACTION_FLIP");
	EXPECT_EQ(Char.m_IdleKind, 2);
	Char.PlayAction(0, "IDLE.ACTION_WAVE");
	EXPECT_EQ(StateOf(Char), "WAVE");

	// Kind 4 refuses actions.
	Char.PlayAction(0, "WAVE.ACTION_BACK");
	Char.PlayAction(0, "IDLE.ACTION_LOCK");
	EXPECT_EQ(Char.m_IdleKind, 4);
	Char.PlayAction(0, "LOCKED.ACTION_FREE");
	EXPECT_EQ(StateOf(Char), "LOCKED");
	EXPECT_EQ(Char.m_PendingAction.Len(), 0);

	// A state without constant 0 gives kind -1.
	CGUICharacter Other;
	Bind(Other, "IDLE.ACTION_BARE");
	EXPECT_EQ(StateOf(Other), "BARE");
	EXPECT_EQ(Other.m_IdleKind, -1);
}

TEST_F(GuiCharacter, NothingPlaysWithoutTheGraphOrTheList)
{
	CGUICharacter Char;
	Char.EvaluateKey("ANIMGRAPH", "Preview");
	Char.EvaluateKey("ANIMLIST", "NoSuchList");
	Char.Init(nullptr, m_spClient.Get());
	EXPECT_FALSE(Char.m_bInitialised);
	Char.PlayAction(0, "IDLE.ACTION_WAVE");
	EXPECT_EQ(Char.m_AGI.GetNumTokens(), 0);

	CGUICharacter NoClient;
	NoClient.EvaluateKey("ANIMGRAPH", "Preview");
	NoClient.EvaluateKey("ANIMLIST", "PreviewList");
	NoClient.Init(nullptr, nullptr);
	EXPECT_FALSE(NoClient.m_bInitialised);
}

TEST_F(GuiCharacter, TheRandomValueIsOnePerStateInstance)
{
	CGUICharacter Char;
	Bind(Char);
	const fp32 lFour[] = {4.0f};
	CXRAG_ICallbackParams Four(lFour, 1);
	std::set<int> Seen;
	for (int Round = 0; Round < 12; Round++)
	{
		m_Clock.Advance(0.3);
		Char.PlayAction(0, (Round % 2) ? "WAVE.ACTION_BACK" : "IDLE.ACTION_WAVE");
		CWAGI_Context C;
		C.m_pMapData = m_spClient->m_spMapData;
		const CWAGI_StateInstance* pSI = Char.m_AGI.GetTokenStateInstance(0);
		ASSERT_NE(pSI, nullptr);
		Char.RefreshStateInstanceProperties(&C, pSI);
		const fp32 First = Char.Property_RandMod(nullptr, &Four);
		EXPECT_GE(First, 0.0f);
		EXPECT_LE(First, 3.0f);
		EXPECT_EQ(First, std::trunc(First));
		Seen.insert(int(First));
		// The same state instance gives the same value whenever it is read again.
		m_Clock.Advance(0.1);
		Char.RefreshStateInstanceProperties(&C, pSI);
		EXPECT_EQ(Char.Property_RandMod(nullptr, &Four), First);
	}
	EXPECT_EQ(Char.Property_RandMod(nullptr, nullptr), 0.0f);
	EXPECT_GT(Seen.size(), 1u);
}

TEST_F(GuiCharacter, RenderDrawsTheModelOnlyOnceBoundAndIdle)
{
	CRecordingRC RC;
	RC.Create(nullptr, nullptr);
	CRC_Viewport VP;
	VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
	TPtr<CXR_VBManager> spVBM = NTestSupport::NewBegunVBM(RC, VP, 1 << 20, 256);
	ASSERT_TRUE(spVBM);
	TPtr<CRC_Util2D> spUtil = new CRC_Util2D;
	spUtil->Begin(&RC, &VP, spVBM);
	CRC_Util2D* pUtil = spUtil;
	const CClipRect Clip(0, 0, 640, 480);
	const CRct Rect(0, 0, 320, 240);

	CGUICharacter Char;
	// Before Init nothing is drawn, nor without a model.
	Char.EvaluateKey("MODEL", CStr("%d:0:0:0:0:0:0,0,0", m_iModel));
	Char.Render(pUtil, Clip, Rect);
	EXPECT_EQ(m_spModel->m_nRendered, 0);
	Bind(Char);
	m_Clock.Advance(0.5);
	Char.Render(pUtil, Clip, Rect);
	EXPECT_EQ(m_spModel->m_nRendered, 1);
	EXPECT_NEAR(Char.m_LastTime, 0.5f, 1e-4f);

	CGUICharacter NoModel;
	Bind(NoModel);
	NoModel.Render(pUtil, Clip, Rect);
	EXPECT_EQ(m_spModel->m_nRendered, 1);
	// A state without idle kind draws nothing that frame.
	CGUICharacter Bare;
	Bare.EvaluateKey("MODEL", CStr("%d:0:0:0:0:0:0,0,0", m_iModel));
	Bind(Bare, "IDLE.ACTION_BARE");
	Bare.Render(pUtil, Clip, Rect);
	EXPECT_EQ(m_spModel->m_nRendered, 1);
}

TEST_F(GuiCharacter, AnAnimatedIdleIsEvaluatedIntoTheSkeletonBeforeTheModelIsDrawn)
{
	// The idle state of a copy of the graph plays animation 0 of the anim list: a one
	// second sequence of a set held by the world data.
	std::string Text = PreviewGraph();
	const std::string Idle = "*IDLE { *CONSTANTS { *IDLEKIND 0 }";
	ASSERT_NE(Text.find(Idle), std::string::npos);
	Text.replace(Text.find(Idle), Idle.size(), Idle + " *ANIMATION 0");
	spCXRAG spGraph = NAGITest::CompileGraph(Text, m_GraphFolder.m_Path);
	ASSERT_TRUE(spGraph);
	TPtr<CWRes_AnimGraph> spGraphRc = new CWRes_AnimGraph;
	spGraphRc->m_spAnimGraph = spGraph;
	Hold(spGraphRc.Get(), WRESOURCE_CLASS_ANIMGRAPH, "XAG:Animated");

	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	for (int i = 0; i < 11; i++)
	{
		TPtr<CXR_Anim_Keyframe> spFrame = new CXR_Anim_Keyframe;
		spFrame->m_DataKey.m_Time = 0.1f; // before Initialize a frame's time is its length
		spSeq->AddFrame(spFrame);
	}
	spSeq->Initialize();
	spSeq->SetDuration(1.0f);
	TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
	spSet->m_lspSequences.Add(TPtr<CXR_Anim_SequenceData>(spSeq.Get()));
	CWAGI_Context C;
	C.m_pMapData = m_spClient->m_spMapData;
	CWorldDataCore* pWData = dynamic_cast<CWorldDataCore*>(CWAGI::GetWorldData(C));
	ASSERT_TRUE(pWData);
	TPtr<CWRes_Anim> spAnimRc = new CWRes_Anim;
	spAnimRc->m_spAnim = spSet;
	spAnimRc->m_Name = "ANM:Held";
	const int iAnimRc = pWData->m_lspResources.Len();
	pWData->m_lspResources.Add(spCWResource(spAnimRc.Get()));
	TPtr<CWRes_AGAnimList> spListRc = new CWRes_AGAnimList;
	spListRc->m_spAnimList = new CXRAG_AnimList;
	spListRc->m_spAnimList->SetAnim(0, iAnimRc, 0);
	Hold(spListRc.Get(), WRESOURCE_CLASS_AGANIMLIST, "XAL:AnimatedList");

	CRecordingRC RC;
	RC.Create(nullptr, nullptr);
	CRC_Viewport VP;
	VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
	TPtr<CXR_VBManager> spVBM = NTestSupport::NewBegunVBM(RC, VP, 1 << 20, 256);
	ASSERT_TRUE(spVBM);
	TPtr<CRC_Util2D> spUtil = new CRC_Util2D;
	spUtil->Begin(&RC, &VP, spVBM);

	CGUICharacter Char;
	Char.EvaluateKey("MODEL", CStr("%d:0:0:0:0:0:0,0,0", m_iModel));
	Char.EvaluateKey("ANIMGRAPH", "Animated");
	Char.EvaluateKey("ANIMLIST", "AnimatedList");
	Char.EvaluateKey("ANIMSTATE", "IDLE.ACTION_START");
	Char.Init(nullptr, m_spClient.Get());
	ASSERT_TRUE(Char.m_bInitialised);
	EXPECT_FALSE(Char.m_spSkelInst);
	m_Clock.Advance(0.25);
	Char.Render(spUtil, CClipRect(0, 0, 640, 480), CRct(0, 0, 320, 240));
	// The skeleton instance is made for the model's two nodes and given to the model.
	ASSERT_TRUE(Char.m_spSkelInst);
	EXPECT_EQ(m_spModel->m_nRendered, 1);
	EXPECT_EQ(m_spModel->m_LastState.m_pSkeletonInst, Char.m_spSkelInst.Get());
	// The next frame reuses it.
	CXR_SkeletonInstance* pFirst = Char.m_spSkelInst;
	m_Clock.Advance(0.25);
	Char.Render(spUtil, CClipRect(0, 0, 640, 480), CRct(0, 0, 320, 240));
	EXPECT_EQ(Char.m_spSkelInst.Get(), pFirst);
	EXPECT_EQ(m_spModel->m_nRendered, 2);
	// A frame whose drawing raises ends quietly; the next one draws again.
	m_spModel->m_bRaise = true;
	Char.Render(spUtil, CClipRect(0, 0, 640, 480), CRct(0, 0, 320, 240));
	EXPECT_EQ(m_spModel->m_nRendered, 3);
	Char.Render(spUtil, CClipRect(0, 0, 640, 480), CRct(0, 0, 320, 240));
	EXPECT_EQ(m_spModel->m_nRendered, 4);
	// A model index that names no model draws nothing.
	for (const char* pText : {"-5:0:0:0:0:0:0,0,0", "99999999999:0", "70000"})
	{
		Char.EvaluateKey("MODEL", pText);
		Char.Render(spUtil, CClipRect(0, 0, 640, 480), CRct(0, 0, 320, 240));
		EXPECT_EQ(m_spModel->m_nRendered, 4) << pText;
	}
	pWData->m_lspResources.SetLen(iAnimRc);
}

TEST_F(GuiCharacter, ThePreviewWearsThePlayersModelAndDances)
{
	CWObject_TestQuorvelStandIn::ms_ModelText = CStr("%d:0:0:0:0:0:0,0,0", m_iModel).Str();
	CWObject_TestQuorvelStandIn::ms_lAnswers[0x1073] = 1;
	CMWnd* pMenu = Open("Preview");
	ASSERT_NE(pMenu, nullptr);
	CMWnd_K7Model* pModel = dynamic_cast<CMWnd_K7Model*>(pMenu->FindItem("CHARMODEL"));
	ASSERT_NE(pModel, nullptr);
	CWObject_TestQuorvelStandIn::ms_lSeen.clear();
	Init(pModel);

	// The local player object was asked once, with a 512-byte buffer.
	ASSERT_EQ(CWObject_TestQuorvelStandIn::Count(0x1073), 1);
	for (const auto& s : CWObject_TestQuorvelStandIn::ms_lSeen)
		if (s.m_Msg == 0x1073)
		{
			EXPECT_EQ(s.m_iObj, 1);
			EXPECT_EQ(s.m_Param0, 0);
			EXPECT_EQ(s.m_DataSize, 512);
		}
	EXPECT_EQ(pModel->m_Character.m_iModel, m_iModel);
	EXPECT_TRUE(pModel->m_Character.m_bInitialised);
	EXPECT_EQ(pModel->m_Character.m_Offset.k[0], -100.0f);
	EXPECT_EQ(StateOf(pModel->m_Character), "IDLE");

	// Message 38 plays the action named in its second parameter.
	CMWnd_Message Wave(GUIMSG_ANIMACTION, mint(0), mint("IDLE.ACTION_WAVE"), 0);
	EXPECT_EQ(pModel->OnMessage(&Wave), mint(1));
	EXPECT_EQ(StateOf(pModel->m_Character), "WAVE");
	EXPECT_EQ(pModel->m_Action, CStr("IDLE.ACTION_WAVE"));
	pModel->m_Character.PlayAction(0, "WAVE.ACTION_BACK");

	// The dance: the action, the music command on the console, and the level's music back
	// when the character next reaches idle.
	CMWnd_Message NoCheat(WMSG_PRESSED, "CHEAT", 0);
	pModel->OnMessage(&NoCheat);
	EXPECT_FALSE(pModel->m_Character.m_bMusicOverride);
	CMWnd_Message Cheat(WMSG_PRESSED, "CHEAT", 1);
	pModel->OnMessage(&Cheat);
	EXPECT_EQ(StateOf(pModel->m_Character), "DANCE");
	EXPECT_TRUE(ConsoleSaid("Execute: stream_play \"easter_housemusic\",\"\",1"));
	EXPECT_TRUE(pModel->m_Character.m_bMusicOverride);
	const int nBefore = m_spClient->m_nRegistryChanges;
	pModel->m_Character.PlayAction(0, "DANCE.ACTION_BACK");
	EXPECT_FALSE(pModel->m_Character.m_bMusicOverride);
	EXPECT_EQ(m_spClient->m_nRegistryChanges, nBefore + 1);

	// Init again re-reads the description and restarts the graph.
	CWObject_TestQuorvelStandIn::ms_ModelText = "0:0:0:0:0:0:0,0,0";
	Init(pModel);
	EXPECT_EQ(pModel->m_Character.m_iModel, 0);
	EXPECT_EQ(StateOf(pModel->m_Character), "IDLE");

	// Closing restores the music.
	const int nOpen = m_spClient->m_nRegistryChanges;
	pModel->Destroy();
	EXPECT_EQ(m_spClient->m_nRegistryChanges, nOpen + 1);
}

TEST_F(GuiCharacter, ABufferWithoutItsEndGivesNoModel)
{
	CWObject_TestQuorvelStandIn::ms_ModelText = std::string(512, '7');
	CWObject_TestQuorvelStandIn::ms_lAnswers[0x1073] = 1;
	CMWnd* pMenu = Open("Preview");
	ASSERT_NE(pMenu, nullptr);
	CMWnd_K7Model* pModel = dynamic_cast<CMWnd_K7Model*>(pMenu->FindItem("CHARMODEL"));
	ASSERT_NE(pModel, nullptr);
	Init(pModel);
	EXPECT_EQ(pModel->m_Character.m_iModel, 0);
	EXPECT_TRUE(pModel->m_Character.m_bInitialised); // the graph still runs

	// A player that does not answer leaves the model 0 as well.
	CWObject_TestQuorvelStandIn::ms_ModelText = "5:0:0:0:0:0:0,0,0";
	CWObject_TestQuorvelStandIn::ms_lAnswers[0x1073] = 0;
	Init(pModel);
	EXPECT_EQ(pModel->m_Character.m_iModel, 0);
}

TEST_F(GuiCharacter, APreviewThatIsItsOwnTopWindowBindsNothing)
{
	CMWnd* pLone = Open("Lone");
	CMWnd_K7Model* pModel = dynamic_cast<CMWnd_K7Model*>(pLone);
	ASSERT_NE(pModel, nullptr);
	// The client links its top window itself; the preview's own host queries find no
	// answer, so Init binds nothing.
	pModel->m_pClient = nullptr;
	Init(pModel);
	EXPECT_EQ(pModel->m_pClient, nullptr);
	EXPECT_FALSE(pModel->m_Character.m_bInitialised);
	// Closing it does not touch the music.
	const int nBefore = m_spClient->m_nRegistryChanges;
	pModel->Destroy();
	EXPECT_EQ(m_spClient->m_nRegistryChanges, nBefore);
}
