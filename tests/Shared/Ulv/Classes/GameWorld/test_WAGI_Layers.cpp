// The animation output of the instance: weighted layers of the state instances and of
// the overlay, the special blend codes, root motion in the object's heading frame and
// the animation events sent as object messages.
#include "AGITestSupport.h"
#include "WorldDoubles.h"

#include "ConsoleScope.h"
#include "TestSystem.h"
#include "WDataCore.h"
#include "WDataRes_Anim.h"
#include "XRAnim.h"
#include "XRSkeleton.h"

#include <cmath>

using namespace NAGITest;

namespace
{
TPtr<CXR_Anim_Keyframe> Frame(fp32 _Time, const CVec3Dfp32& _Move, const CQuatfp32& _Rot, int16 _Event = 0)
{
	TPtr<CXR_Anim_Keyframe> spFrame = new CXR_Anim_Keyframe;
	spFrame->m_DataKey.m_Time = _Time;
	spFrame->m_DataKey.m_Params[1] = _Event; // event type 0x04
	spFrame->m_lRotKeys.SetLen(1);
	spFrame->m_lRotKeys[0].m_Rot = _Rot;
	spFrame->m_lMoveKeys.SetLen(1);
	spFrame->m_lMoveKeys[0].m_Move = _Move;
	return spFrame;
}

CQuatfp32 Unit()
{
	CQuatfp32 q;
	q.Unit();
	return q;
}

// A rotation about -z by _Turns.
CQuatfp32 AboutDown(fp32 _Turns)
{
	CQuatfp32 q;
	q.Create(CVec3Dfp32(0.0f, 0.0f, -1.0f), _Turns);
	return q;
}

// Loop type: 0 clamp, 1 loop.
TPtr<CXR_Anim_Sequence> Sequence(int _LoopType, std::initializer_list<TPtr<CXR_Anim_Keyframe>> _lFrames)
{
	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	spSeq->m_TimeFormat = 1;
	spSeq->m_Flags = uint16(_LoopType << ANIMFLAGS_LOOPTYPE_SHIFT);
	for (const TPtr<CXR_Anim_Keyframe>& spFrame : _lFrames)
		spSeq->AddFrame(spFrame);
	spSeq->Initialize();
	return spSeq;
}

// A world that keeps the object messages it is asked to send.
class CEventWorld : public NWorldTest::CTestWorldServer
{
public:
	std::vector<std::string> m_lSent;
	mint Phys_Message_SendToObject(const CWObject_Message& _Msg, int _iObj) override
	{
		const CXR_Anim_DataKey* pKey = static_cast<const CXR_Anim_DataKey*>(_Msg.m_pParam0);
		m_lSent.push_back(std::string(CStr("msg %d obj %d key %d sender %d", int(_Msg.m_Msg), _iObj,
			pKey ? int(pKey->m_Params[1] + pKey->m_Param4) : -1, int(_Msg.m_iSender)).Str()));
		return 0;
	}
};

// Sequences of one animation resource: 0 walk (loop, root x 0..4 over 1 s), 1 events
// (loop, 1 s), 2 turn (clamp, about -z), 3 walk (clamp), 4 stand (loop). States 0-4 play
// them, one layer each, time from property 3. Actions: 0-4 enter state k without blend;
// 5 -> 0 blend 0.2; 6 -> 0 blend 0.5; 7 -> 0 blend 1.0; 8 -> 0 blend -1.
class AGILayers : public AGITest
{
public:
	NTestSupport::CSystemScope m_System;
	NTestSupport::CConsoleScope m_Con{256};
	NTestSupport::CTempFolder m_Temp;
	TPtr<CWorldDataCore> m_spWData;
	TPtr<CWRes_Anim> m_spAnimRc = new CWRes_Anim;
	CHandGraph m_G;
	fp32 m_LayerTime = 0.0f;
	CWObject_CoreData m_Obj;
	int m_iAnimRc = 0;

	enum
	{
		ANIM_MAPINDEX = 3,
	};

	void SetUp() override
	{
		AGITest::SetUp();
		spCRegistry spReg = new CRegistry_Dynamic;
		spReg->AddKey("WORLDPATH", (m_Temp.m_Path + "/").c_str());
		m_System.m_pSystem->m_ExePath = (m_Temp.m_Path + "/").c_str();
		m_spWData = new CWorldDataCore;
		try
		{
			m_spWData->Create(spReg, 0);
		}
		catch (CCException& _Ex)
		{
			FAIL() << _Ex.GetMessage() << " " << _Ex.GetFunction();
		}

		TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
		std::initializer_list<TPtr<CXR_Anim_Keyframe>> lWalk = {Frame(0.0f, CVec3Dfp32(0, 0, 0), Unit()),
			Frame(0.25f, CVec3Dfp32(1, 0, 0), Unit()), Frame(0.5f, CVec3Dfp32(2, 0, 0), Unit()),
			Frame(0.75f, CVec3Dfp32(3, 0, 0), Unit()), Frame(1.0f, CVec3Dfp32(4, 0, 0), Unit())};
		spSet->AddSequence(Sequence(1, lWalk));
		// Events: type 0x04 keys, a text-only key at 0.01 s (type 0x01, not sent) and a
		// type 0x20 key at 0.025 s.
		TPtr<CXR_Anim_Keyframe> spText = Frame(0.01f, CVec3Dfp32(0, 0, 0), Unit());
		spText->m_DataKey.m_Text = "text";
		TPtr<CXR_Anim_Keyframe> spFifth = Frame(0.025f, CVec3Dfp32(0, 0, 0), Unit());
		spFifth->m_DataKey.m_Param4 = 12;
		spSet->AddSequence(Sequence(1, {Frame(0.0f, CVec3Dfp32(0, 0, 0), Unit(), 10), spText,
			spFifth, Frame(0.035f, CVec3Dfp32(0, 0, 0), Unit(), 13),
			Frame(0.5f, CVec3Dfp32(0, 0, 0), Unit()), Frame(0.97f, CVec3Dfp32(0, 0, 0), Unit(), 97),
			Frame(0.98f, CVec3Dfp32(0, 0, 0), Unit(), 98), Frame(0.99f, CVec3Dfp32(0, 0, 0), Unit(), 99),
			Frame(1.0f, CVec3Dfp32(0, 0, 0), Unit(), 100)}));
		spSet->AddSequence(Sequence(0, {Frame(0.0f, CVec3Dfp32(0, 0, 0), Unit()), Frame(0.25f, CVec3Dfp32(0, 0, 0), AboutDown(0.125f)),
			Frame(0.5f, CVec3Dfp32(0, 0, 0), AboutDown(0.25f)), Frame(1.0f, CVec3Dfp32(0, 0, 0), AboutDown(0.25f))}));
		spSet->AddSequence(Sequence(0, lWalk));
		spSet->AddSequence(Sequence(1, {Frame(0.0f, CVec3Dfp32(1, 1, 1), Unit()), Frame(1.0f, CVec3Dfp32(1, 1, 1), Unit())}));
		m_spAnimRc->m_iClass = WRESOURCE_CLASS_ANIM;
		m_spAnimRc->m_spAnim = spSet;
		m_iAnimRc = m_spWData->AddResource(spCWResource(m_spAnimRc.Get()));
		m_spMapData->m_spWData = spCWorldData(m_spWData.Get());
		m_spMapData->m_lspResources.SetLen(ANIM_MAPINDEX + 1);
		m_spMapData->m_lspResources[ANIM_MAPINDEX] = spCWResource(m_spAnimRc.Get());

		for (int k = 0; k < 5; k++)
		{
			m_spListRc->m_spAnimList->SetAnim(k, m_iAnimRc, k);
			const int iLayer = m_G.Layer(int16(k));
			m_G.m_spGraph->m_lFullAnimLayers[iLayer].m_iTimeProperty = 3;
			m_G.State(-1, -1, int16(iLayer), 1);
			m_G.Action(int16(k));
		}
		for (fp32 Blend : {0.2f, 0.5f, 1.0f, -1.0f})
			m_G.Action(0, XRAG_TOKEN_CURRENT, Blend);
		m_Interface.m_lfnProperty[3] = [this](const CWAGI_Context&, const CXRAG_ICallbackParams*) { return m_LayerTime; };
		Use(m_G.m_spGraph);
		Resolve();
		ASSERT_TRUE(m_AGI.m_bResourcesValid);
		m_Obj.m_iObject = 5;
		m_Obj.m_Pos.Unit();
	}
	void TearDown() override
	{
		m_spMapData->m_lspResources.SetLen(0);
		m_spMapData->m_spWData = nullptr;
	}
	CXRAG_AnimLayer_Full& GraphLayer(int _i) { return m_G.m_spGraph->m_lFullAnimLayers[_i]; }
	CWAGI_Token* Token() { return m_AGI.GetTokenFromID_2(0, true); }
	int Layers(fp32 _t, CXR_AnimLayer* _pLayers, int _Capacity = 16)
	{
		int n = _Capacity;
		m_AGI.GetAnimLayers(Context(_t), _pLayers, n);
		return n;
	}
	// The object's x axis along world y.
	CWAGI_Context ObjContext(fp32 _t, fp32 _Span)
	{
		m_Obj.m_Pos.k[0][0] = 0.0f;
		m_Obj.m_Pos.k[0][1] = 1.0f;
		m_Obj.m_Pos.k[1][0] = -1.0f;
		m_Obj.m_Pos.k[1][1] = 0.0f;
		CWAGI_Context C = Context(_t, _Span);
		C.m_pObj = &m_Obj;
		return C;
	}
	// A state instance of state 0 with the given timing, appended by hand.
	CWAGI_StateInstance* AddSI(fp32 _QT, fp32 _EnterStart, fp32 _EnterEnd, fp32 _EnterInv, fp32 _LeaveStart = -1.0f,
		fp32 _LeaveEnd = -1.0f, fp32 _LeaveInv = 0.0f)
	{
		CWAGI_Token* pToken = Token();
		pToken->m_lStateInstances.push_back(std::make_unique<CWAGI_StateInstance>(CWAGI_SIID(Secs(_QT), 0), &m_AGI, pToken));
		CWAGI_StateInstance* pSI = pToken->m_lStateInstances.back().get();
		pSI->m_iState = 0;
		pSI->m_bHasAnimation = true;
		pSI->m_EnterTime = Secs(_QT);
		pSI->m_EnterBlendStart = Secs(_EnterStart);
		pSI->m_EnterBlendEnd = Secs(_EnterEnd);
		pSI->m_EnterBlendInvDuration = _EnterInv;
		if (_LeaveStart != -1.0f)
		{
			pSI->m_iLeaveAction = 0;
			pSI->m_LeaveTime = pSI->m_LeaveBlendStart = Secs(_LeaveStart);
			pSI->m_LeaveBlendEnd = Secs(_LeaveEnd);
			pSI->m_LeaveBlendInvDuration = _LeaveInv;
		}
		return pSI;
	}
};
} // namespace

TEST_F(AGILayers, EnterAndLeaveBlends)
{
	CXR_AnimLayer l[16];
	// Entered 0.1 s ago with a 0.2 s blend: fade-in 0.5, blend 0.5.
	Token()->OnEnterState(Context(10.0f), 5);
	m_LayerTime = 0.3f;
	ASSERT_EQ(Layers(10.1f, l), 1);
	// (10.1f is a little over 10.1 s.)
	EXPECT_NEAR(l[0].m_Param0, 0.5f, 1e-5f);
	EXPECT_FLOAT_EQ(l[0].m_Param1, 1.0f);
	EXPECT_NEAR(l[0].m_Blend, 0.5f, 1e-5f);
	EXPECT_EQ(l[0].m_spSequence.Get(), m_spAnimRc->m_spAnim->GetSequence(0).Get());
	EXPECT_FLOAT_EQ(l[0].m_Time, 0.3f);
	EXPECT_FLOAT_EQ(l[0].m_UnloopedTime, 0.3f);
	EXPECT_FLOAT_EQ(l[0].m_TimeScale, 1.0f);
	EXPECT_EQ(l[0].m_iBlendBaseNode, 0);
	// The layer's time past the loop: looped time 0.25, unlooped 1.25.
	m_LayerTime = 1.25f;
	Layers(10.3f, l);
	EXPECT_FLOAT_EQ(l[0].m_Time, 0.25f);
	EXPECT_FLOAT_EQ(l[0].m_UnloopedTime, 1.25f);
	EXPECT_FLOAT_EQ(l[0].m_Blend, 1.0f);

	// Left at 11 s with a 0.5 s blend into a new one: at 11.25 s the old one is held at
	// full weight (nothing covers it yet), and fades out 0.5 when the leave applies.
	Token()->OnLeaveState(Context(11.0f), 6);
	Token()->OnEnterState(Context(11.0f), 6);
	ASSERT_EQ(Layers(11.25f, l), 2);
	EXPECT_FLOAT_EQ(l[0].m_Param1, 1.0f);
	EXPECT_FLOAT_EQ(l[0].m_Blend, 1.0f);  // the base layer, forced
	EXPECT_FLOAT_EQ(l[1].m_Param0, 0.5f); // the newer one halfway in
	EXPECT_FLOAT_EQ(l[1].m_Blend, 0.5f);
	int n = 4;
	Token()->GetStateInstance(0)->GetAnimLayers(Context(11.25f), true, l, n, 0);
	ASSERT_EQ(n, 1);
	EXPECT_FLOAT_EQ(l[0].m_Param1, 0.5f);
	EXPECT_FLOAT_EQ(l[0].m_Blend, 0.5f);

	// A capacity of 0 writes nothing.
	l[0].m_Blend = 7.0f;
	EXPECT_EQ(Layers(11.25f, l, 0), 0);
	EXPECT_EQ(l[0].m_Blend, 7.0f);
	// Capacity 1: the first only.
	EXPECT_EQ(Layers(11.25f, l, 1), 1);
}

TEST_F(AGILayers, LayersThatAreNotWritten)
{
	CXR_AnimLayer l[4];
	Token()->OnEnterState(Context(10.0f), 0);
	m_LayerTime = -1.0f;
	EXPECT_EQ(Layers(10.5f, l), 0);
	m_LayerTime = 0.5f;
	GraphLayer(0).m_Opacity = 0.0f;
	EXPECT_EQ(Layers(10.5f, l), 0);
	GraphLayer(0).m_Opacity = 0.5f;
	ASSERT_EQ(Layers(10.5f, l), 1);
	EXPECT_FLOAT_EQ(l[0].m_Blend, 0.5f);
	// An animation list entry without a sequence, and an instance whose resources are
	// not valid.
	m_spListRc->m_spAnimList->SetAnim(0, m_iAnimRc, 40);
	EXPECT_EQ(Layers(10.5f, l), 0);
	m_spListRc->m_spAnimList->SetAnim(0, m_iAnimRc, 0);
	m_AGI.m_bResourcesValid = false;
	EXPECT_EQ(Layers(10.5f, l), 0);
}

TEST_F(AGILayers, NegativeBlendCodes)
{
	CXR_AnimLayer l[4];
	m_LayerTime = 0.5f;
	// Entering with blend -1 after a state instance that fades out with 0.3 left: 0.7.
	Token()->OnEnterState(Context(10.0f), 0);
	Token()->OnLeaveState(Context(11.0f), 7);
	Token()->OnEnterState(Context(11.0f), 8);
	ASSERT_EQ(Layers(11.7f, l), 2);
	EXPECT_NEAR(l[0].m_Param1, 0.3f, 1e-5f);
	EXPECT_FLOAT_EQ(l[0].m_Blend, 1.0f);
	EXPECT_NEAR(l[1].m_Blend, 0.7f, 1e-5f);

	// The middle one of three, between a base fading out with 0.5 left and a later one
	// halfway in (its blend ended by its record, so it covers the middle one).
	struct SCase
	{
		fp32 m_EnterInv, m_LeaveInv;
		fp32 m_Blend;
	};
	const SCase lCases[] = {
		{-1.0f, 0.0f, 0.5f},   // -1: 1 - the previous fade-out
		{0.0f, -2.0f, 0.5f},   // -2: 1 - the next fade-in
		{-1.0f, -2.0f, 0.25f}, // -3: both
		{-0.5f, 0.0f, 0.0f},   // another negative value
	};
	for (const SCase& Case : lCases)
	{
		Token()->Clear();
		AddSI(10.0f, 10.0f, 10.0f, 0.0f, 10.5f, 12.5f, 0.5f);
		const bool bLeft = Case.m_LeaveInv != 0.0f;
		AddSI(10.8f, 10.8f, (Case.m_EnterInv < 0.0f) ? -2.0f : 10.8f, Case.m_EnterInv, bLeft ? 11.0f : -1.0f, -2.0f,
			Case.m_LeaveInv);
		AddSI(11.0f, 11.0f, 11.2f, 1.0f);
		ASSERT_EQ(Layers(11.5f, l), 3) << Case.m_EnterInv << " " << Case.m_LeaveInv;
		EXPECT_FLOAT_EQ(l[0].m_Blend, 1.0f);
		EXPECT_NEAR(l[1].m_Blend, Case.m_Blend, 1e-5f) << Case.m_EnterInv << " " << Case.m_LeaveInv;
		EXPECT_FLOAT_EQ(l[2].m_Blend, 0.5f);
	}
}

TEST_F(AGILayers, TheOverlayReplacesAllLayers)
{
	CXR_AnimLayer l[4];
	Token()->OnEnterState(Context(10.0f), 1);
	m_AGI.SetOverlayAnim(ANIM_MAPINDEX, 0, 10.0f);
	m_spWData->m_Clock = 33.0f;
	ASSERT_EQ(Layers(11.25f, l), 1);
	EXPECT_EQ(l[0].m_spSequence.Get(), m_spAnimRc->m_spAnim->GetSequence(0).Get());
	EXPECT_FLOAT_EQ(l[0].m_Time, 0.25f);
	EXPECT_FLOAT_EQ(l[0].m_UnloopedTime, 1.25f);
	EXPECT_FLOAT_EQ(l[0].m_Blend, 1.0f);
	EXPECT_FLOAT_EQ(l[0].m_TimeScale, 1.0f);
	EXPECT_EQ(m_spAnimRc->m_LastUse, 33.0f); // marked as used
	// A missing resource, one of another class, one flagged unusable, a missing sequence.
	for (int iRc : {9, int(LIST_INDEX)})
	{
		m_AGI.SetOverlayAnim(iRc, 0, 10.0f);
		EXPECT_EQ(Layers(11.25f, l), 0) << iRc;
	}
	m_AGI.SetOverlayAnim(ANIM_MAPINDEX, 7, 10.0f);
	EXPECT_EQ(Layers(11.25f, l), 0);
	m_AGI.SetOverlayAnim(ANIM_MAPINDEX, 0, 10.0f);
	m_spAnimRc->m_Flags |= WRESOURCE_FAILED;
	EXPECT_EQ(Layers(11.25f, l), 0);
}

TEST_F(AGILayers, RootMotionInTheHeadingFrame)
{
	// Walk at layer time 0.25 s: over a 0.25 s span the root goes 1 along its x, which is
	// world y for the object.
	Token()->OnEnterState(Context(10.0f), 0);
	m_LayerTime = 0.25f;
	EXPECT_TRUE(m_AGI.HasAnimVelocity(ObjContext(10.0f, 0.25f)));
	CVec3Dfp32 Move;
	CQuatfp32 Rot;
	auto ExpectMove = [&](fp32 _x, fp32 _y, fp32 _z, const char* _pWhat) {
		EXPECT_NEAR(Move.k[0], _x, 1e-4f) << _pWhat;
		EXPECT_NEAR(Move.k[1], _y, 1e-4f) << _pWhat;
		EXPECT_NEAR(Move.k[2], _z, 1e-4f) << _pWhat;
	};
	EXPECT_TRUE(m_AGI.GetAnimVelocity(ObjContext(10.0f, 0.25f), Move, Rot));
	ExpectMove(0.0f, 1.0f, 0.0f, "velocity");
	EXPECT_TRUE(m_AGI.GetAnimVelocity_Pose(ObjContext(10.0f, 0.25f), Move, Rot));
	ExpectMove(0.0f, 1.0f, 0.0f, "pose");
	EXPECT_TRUE(m_AGI.GetAnimVelocity(ObjContext(10.0f, 0.25f), CVec3Dfp32(0.5f, 0, 0), Unit(), Move, Rot));
	ExpectMove(0.0f, 0.5f, 0.0f, "relative pose");
	// Without an object the frame is the identity.
	m_AGI.GetAnimVelocity(Context(10.0f, 0.25f), Move, Rot);
	ExpectMove(1.0f, 0.0f, 0.0f, "no object");

	// A wrap from 0.75 s over 0.5 s: back 2 plus the whole loop's 4.
	m_LayerTime = 0.75f;
	m_AGI.GetAnimVelocity(ObjContext(10.0f, 0.5f), Move, Rot);
	ExpectMove(0.0f, 2.0f, 0.0f, "looping wrap");
	// Played backwards on a clamped sequence the time falls below the start: the loop's
	// motion is added only to a looping sequence.
	GraphLayer(0).m_TimeScale = -1.0f;
	GraphLayer(0).m_TimeOffset = 1.5f;
	m_LayerTime = 0.75f; // t = 0.75
	m_AGI.GetAnimVelocity(ObjContext(10.0f, 0.25f), Move, Rot);
	ExpectMove(0.0f, 3.0f, 0.0f, "looping, backwards");
	m_spListRc->m_spAnimList->SetAnim(0, m_iAnimRc, 3);
	m_AGI.GetAnimVelocity(ObjContext(10.0f, 0.25f), Move, Rot);
	ExpectMove(0.0f, -1.0f, 0.0f, "clamped, backwards");
	EXPECT_TRUE(m_AGI.HasAnimVelocity(ObjContext(10.0f, 0.25f)));

	// Standing still, or not a root layer: no velocity.
	m_spListRc->m_spAnimList->SetAnim(0, m_iAnimRc, 4);
	EXPECT_FALSE(m_AGI.HasAnimVelocity(ObjContext(10.0f, 0.25f)));
	m_spListRc->m_spAnimList->SetAnim(0, m_iAnimRc, 0);
	GraphLayer(0).m_TimeScale = 1.0f;
	GraphLayer(0).m_TimeOffset = 0.0f;
	GraphLayer(0).m_iBaseJoint = 2;
	EXPECT_FALSE(m_AGI.HasAnimVelocity(ObjContext(10.0f, 0.25f)));
	m_AGI.GetAnimVelocity(ObjContext(10.0f, 0.25f), Move, Rot);
	ExpectMove(0.0f, 0.0f, 0.0f, "not a root layer");
	GraphLayer(0).m_iBaseJoint = 1;
	EXPECT_TRUE(m_AGI.HasAnimVelocity(ObjContext(10.0f, 0.25f)));
}

TEST_F(AGILayers, RelativeRotationsTurnTheirAxisUp)
{
	// The turn about -z: at 0.25 s an eighth of a turn.
	Token()->OnEnterState(Context(10.0f), 2);
	m_LayerTime = 0.25f;
	CVec3Dfp32 Move;
	CQuatfp32 Rot;
	const CQuatfp32 Eighth = AboutDown(0.125f);
	m_AGI.GetAnimVelocity_Pose(Context(10.0f, 0.25f), Move, Rot);
	for (int i = 0; i < 4; i++)
		EXPECT_NEAR(Rot.k[i], Eighth.k[i], 1e-5f) << "pose " << i;
	// Relative to the identity the same rotation, written with its axis up.
	m_AGI.GetAnimVelocity(Context(10.0f, 0.25f), CVec3Dfp32(0, 0, 0), Unit(), Move, Rot);
	for (int i = 0; i < 4; i++)
		EXPECT_NEAR(Rot.k[i], -Eighth.k[i], 1e-5f) << "relative " << i;
	EXPECT_GT(Rot.k[2], 0.0f);
	// Over the span from 0.25 s to 0.5 s another eighth, also written axis up.
	m_AGI.GetAnimVelocity(Context(10.0f, 0.25f), Move, Rot);
	for (int i = 0; i < 4; i++)
		EXPECT_NEAR(Rot.k[i], -Eighth.k[i], 1e-4f) << "velocity " << i;
	EXPECT_TRUE(m_AGI.HasAnimVelocity(Context(10.0f, 0.25f)));
}

TEST_F(AGILayers, AJustStartedOverlayExtendsTheContextToItsStart)
{
	m_AGI.SetOverlayAnim(ANIM_MAPINDEX, 0, 10.0f);
	CVec3Dfp32 Move;
	CQuatfp32 Rot;
	// From the start at 10 s to 10.75 s: 3; then the flag is gone and 10.5-10.75 s is 1.
	m_AGI.GetAnimVelocity(Context(10.5f, 0.25f), Move, Rot);
	EXPECT_NEAR(Move.k[0], 3.0f, 1e-4f);
	EXPECT_FALSE(m_AGI.m_bOverlayAnimStarted);
	m_AGI.GetAnimVelocity(Context(10.5f, 0.25f), Move, Rot);
	EXPECT_NEAR(Move.k[0], 1.0f, 1e-4f);
	// The pose form clears the flag too.
	m_AGI.SetOverlayAnim(ANIM_MAPINDEX, 0, 10.0f);
	m_AGI.GetAnimVelocity_Pose(Context(10.5f, 0.25f), Move, Rot);
	EXPECT_NEAR(Move.k[0], 0.0f, 1e-4f); // the pose at the overlay's start
	EXPECT_FALSE(m_AGI.m_bOverlayAnimStarted);
}

TEST_F(AGILayers, EventsCrossedDuringTheSpanBecomeObjectMessages)
{
	TPtr<CEventWorld> spWorld = new CEventWorld;
	Token()->OnEnterState(Context(10.0f), 1);
	auto Events = [&](fp32 _LayerTime) {
		spWorld->m_lSent.clear();
		m_LayerTime = _LayerTime;
		CWAGI_Context C = Context(20.0f, 0.05f);
		C.m_pObj = &m_Obj;
		C.m_pWPhysState = spWorld;
		m_AGI.CheckAnimEvents(C, 1234);
		return spWorld->m_lSent;
	};
	// At 0.98 s of the 1 s loop: 0.98 to the end (the last frame's key never fires),
	// then 0 to 0.03 s.
	EXPECT_EQ(Events(1.98f), (std::vector<std::string>{"msg 1234 obj 5 key 98 sender -1", "msg 1234 obj 5 key 99 sender -1",
								 "msg 1234 obj 5 key 10 sender -1", "msg 1234 obj 5 key 12 sender -1"}));
	// Started within the last span: from 0.
	EXPECT_EQ(Events(0.07f), (std::vector<std::string>{"msg 1234 obj 5 key 10 sender -1", "msg 1234 obj 5 key 12 sender -1",
								 "msg 1234 obj 5 key 13 sender -1"}));
	// Not yet a span old: nothing.
	EXPECT_TRUE(Events(0.03f).empty());
	// Mid-loop with no keys in the span: nothing.
	EXPECT_TRUE(Events(0.6f).empty());
}
