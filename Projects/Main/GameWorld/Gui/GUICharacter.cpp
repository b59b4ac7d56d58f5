// The GUI character: its callbacks, its deferred actions and its drawing.
#include "GUICharacter.h"

#include "../WClient_Quorvel.h"

#include "WDataRes_AnimGraph.h"
#include "WMapData.h"
#include "XRAnimGraph.h"

#include "MRC_Util2D.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "MMisc.h"
#include "XRAnim.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRFogState.h"
#include "XRModel.h"
#include "XRSkeleton.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

// The client is reached through its declaration only (see WClientWndMod.cpp): the
// window library is linked without the game client's code.
#if defined(__clang__) || defined(__GNUC__)
#define K7GUI_NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))
#else
#define K7GUI_NO_VPTR_CHECK
#endif

namespace
{
typedef CWO_ClientData_AnimGraphInterface IFace;

// These tables serve all characters. As statics they start out null, and the slots FillTables does
// not set stay null.
IFace::PFN_ANIMGRAPH_CONDITION g_lConditions[CGUICharacter::NUMCONDITIONS];
IFace::PFN_ANIMGRAPH_PROPERTY g_lProperties[CGUICharacter::NUMPROPERTIES];
IFace::PFN_ANIMGRAPH_OPERATOR g_lOperators[CGUICharacter::NUMOPERATORS];
IFace::PFN_ANIMGRAPH_EFFECT g_lEffects[CGUICharacter::NUMEFFECTS];

// The position in each table is the number by which a callback is looked up, so entries must not
// be moved. The casts turn members of CGUICharacter into members of the interface class, which is
// valid only when they are called on a CGUICharacter.
void FillTables()
{
	static bool s_bFilled = false;
	if (s_bFilled)
		return;
	s_bFilled = true;
	g_lConditions[0] = static_cast<IFace::PFN_ANIMGRAPH_CONDITION>(&CGUICharacter::Condition_StateTime);
	g_lConditions[1] = static_cast<IFace::PFN_ANIMGRAPH_CONDITION>(&CGUICharacter::Condition_AnimLoopedTime);
	g_lConditions[2] = static_cast<IFace::PFN_ANIMGRAPH_CONDITION>(&CGUICharacter::Condition_AnimLoopCount_State);
	g_lConditions[3] = static_cast<IFace::PFN_ANIMGRAPH_CONDITION>(&CGUICharacter::Condition_AnimLoopCount_Anim);
	g_lConditions[9] = static_cast<IFace::PFN_ANIMGRAPH_CONDITION>(&CGUICharacter::Condition_Combo);
	g_lProperties[0] = static_cast<IFace::PFN_ANIMGRAPH_PROPERTY>(&CGUICharacter::Property_StateTime);
	g_lProperties[1] = static_cast<IFace::PFN_ANIMGRAPH_PROPERTY>(&CGUICharacter::Property_AnimTime);
	g_lProperties[6] = static_cast<IFace::PFN_ANIMGRAPH_PROPERTY>(&CGUICharacter::Property_Random);
	g_lProperties[7] = static_cast<IFace::PFN_ANIMGRAPH_PROPERTY>(&CGUICharacter::Property_RandMod);
	g_lOperators[0] = static_cast<IFace::PFN_ANIMGRAPH_OPERATOR>(&CGUICharacter::Operator<0>);
	g_lOperators[1] = static_cast<IFace::PFN_ANIMGRAPH_OPERATOR>(&CGUICharacter::Operator<1>);
	g_lOperators[2] = static_cast<IFace::PFN_ANIMGRAPH_OPERATOR>(&CGUICharacter::Operator<2>);
	g_lOperators[3] = static_cast<IFace::PFN_ANIMGRAPH_OPERATOR>(&CGUICharacter::Operator<3>);
	g_lOperators[4] = static_cast<IFace::PFN_ANIMGRAPH_OPERATOR>(&CGUICharacter::Operator<4>);
	g_lOperators[5] = static_cast<IFace::PFN_ANIMGRAPH_OPERATOR>(&CGUICharacter::Operator<5>);
	g_lOperators[6] = static_cast<IFace::PFN_ANIMGRAPH_OPERATOR>(&CGUICharacter::Operator<6>);
	g_lEffects[0] = static_cast<IFace::PFN_ANIMGRAPH_EFFECT>(&CGUICharacter::Effect_SetCombo);
}

// The level's music comes back with the client's registry change.
K7GUI_NO_VPTR_CHECK void RestartLevelMusic(CWClient_Quorvel* _pClient)
{
	if (_pClient)
		static_cast<CWorld_Client*>(_pClient)->OnRegistryChange();
}

// Gives "IDLE_FLIP" for anything that is not IDLE_REST; PlayAction calls it for those two kinds
// only.
const char* IdleName(int _Kind)
{
	return (_Kind == CGUICharacter::IDLE_REST) ? "IDLE_REST" : "IDLE_FLIP";
}
} // namespace

CGUICharacter::CGUICharacter()
	: m_Offset(0.0f, 0.0f, 0.0f), m_iModel(0), m_pClient(nullptr), m_pMapData(nullptr), m_StartTime(0.0),
	  m_LastTime(0.0f), m_bInitialised(false), m_IdleKind(IDLE_NONE), m_bMusicOverride(false), m_AnimTimeOffset(0.0f),
	  m_LayerStartTime(0.0f), m_LayerTimeScale(1.0f), m_LoopLength(0.0f), m_Seed1(0), m_Seed2(0), m_Random(0.0f),
	  m_ComboValue(0)
{
	// The graph instance keeps a raw pointer back to this object, so the character must stay at
	// its address while the instance is in use.
	m_AGI.m_pInterface = this;
}

CGUICharacter::~CGUICharacter() = default;

fp64 CGUICharacter::Now() const { return MRTC_GetTime(); }

// -------------------------------------------------------------------------------------
// The callback interface
// -------------------------------------------------------------------------------------
void CGUICharacter::RegisterCallbacks() { AG_InitCallbacks(); }

int CGUICharacter::AG_InitCallbacks()
{
	// The tables must be filled before their addresses are handed out. The counts below are the
	// table sizes, null slots included.
	FillTables();
	m_lpfnConditions = g_lConditions;
	m_lpfnProperties = g_lProperties;
	m_lpfnOperators = g_lOperators;
	m_lpfnEffects = g_lEffects;
	m_nConditions = NUMCONDITIONS;
	m_nProperties = NUMPROPERTIES;
	m_nOperators = NUMOPERATORS;
	m_nEffects = NUMEFFECTS;
	return NUMCONDITIONS;
}

void CGUICharacter::RefreshGlobalProperties(const CWAGI_Context* _pContext)
{
	(void)_pContext;
	MSCOPESHORT(CGUICharacter::AG_RefreshGlobalProperties);
}

// Copies what the timing callbacks need out of the state instance into members. StateTime,
// AnimTime and the random properties read those members, so their answers belong to the instance
// refreshed last.
void CGUICharacter::RefreshStateInstanceProperties(const CWAGI_Context* _pContext, const CWAGI_StateInstance* _pSI)
{
	if (!_pSI)
		return;
	m_StateStartTime = _pSI->m_EnterTime;
	m_LoopLength = _pSI->m_AnimLoopDuration;
	m_AnimTimeOffset = _pSI->m_AnimTimeOffset;
	// The two words that name a state instance for its whole life: the action it was
	// entered by and the fraction bits of the time it was queued at.
	m_Seed1 = _pSI->m_iEnterAction;
	// Takes bits 16 to 31 of the raw queue time.
	m_Seed2 = int16(uint16(uint64(_pSI->m_QueueTime.GetRaw()) >> 16));
	// Reset first, so a state without a usable layer does not inherit the previous state's
	// sequence; AnimTime then runs unlooped at normal speed.
	m_spSequence = nullptr;
	m_LayerStartTime = 0.0f;
	m_LayerTimeScale = 1.0f;

	const CXRAG* pGraph = m_AGI.m_spAnimGraph;
	const CXRAG_State* pState = pGraph ? pGraph->GetState(int16(_pSI->m_iState)) : nullptr;
	if (pState && pState->GetBaseAnimLayer() >= 0)
	{
		// The loop-control layer counts from the state's base layer: base 40 with 2 reads layer
		// 42, and 0 or less reads the base layer itself.
		const int iVariant = (_pSI->m_iLoopControlAnimLayer > 0) ? _pSI->m_iLoopControlAnimLayer : 0;
		if (const CXRAG_AnimLayer* pLayer = pGraph->GetAnimLayer(int16(pState->GetBaseAnimLayer() + iVariant)))
		{
			m_LayerStartTime = pLayer->GetTimeOffset();
			m_LayerTimeScale = pLayer->GetTimeScale();
			if (const CXRAG_AnimList* pList = m_AGI.m_spAnimList)
				m_spSequence = pList->GetAnimSequence(_pContext ? CWAGI::GetWorldData(*_pContext) : nullptr, pLayer->GetAnimIndex());
		}
	}
	// Computed from the instance's two seeds, so repeated refreshes of one state instance see the
	// same number, while another instance can get a different one.
	m_Random = MFloat_GetRand(int(m_Seed1) + int(m_Seed2));
}

void CGUICharacter::OnEnterState(const CWAGI_Context* _pContext, int _iToken, int _iState, int _iAction)
{
	(void)_pContext;
	(void)_iToken;
	(void)_iAction;
	// Constant 0 of the state tells which kind of idle it is, with IDLE_NONE as the default.
	// PlayAction and Render both decide by this value.
	m_IdleKind = int16(m_AGI.GetStateConstantValueDef(int16(_iState), 0, int32(IDLE_NONE)));
	// Ending the music override comes first. If an action is pending as well, it waits for the
	// next entry into an IDLE_IDLE state.
	if (m_bMusicOverride && m_IdleKind == IDLE_IDLE)
	{
		m_bMusicOverride = false;
		RestartLevelMusic(m_pClient);
	}
	else if (m_PendingAction.Len() > 0 && m_IdleKind == IDLE_IDLE)
	{
		// The pending text is copied and cleared before it is played, because PlayAction can lead
		// back into this method and would otherwise find the same action again.
		const CStr Action = m_PendingAction;
		m_PendingAction = CStr();
		PlayAction(0, Action);
	}
}

// -------------------------------------------------------------------------------------
// Keys
// -------------------------------------------------------------------------------------
bool CGUICharacter::EvaluateKey(const CStr& _Key, const CStr& _Value)
{
	// The names are only stored here; Init loads them later. An unknown key is ignored, and the
	// answer is still true.
	if (_Key == "ANIMGRAPH")
		m_AnimGraphName = _Value;
	else if (_Key == "ANIMLIST")
		m_AnimListName = _Value;
	else if (_Key == "ANIMSTATE")
		m_StartAction = _Value;
	else if (_Key == "OFFSET")
		m_Offset.ParseString(_Value);
	else if (_Key == "MODEL")
		SetModelText(_Value.Str());
	return true;
}

void CGUICharacter::SetModelText(const char* _pText)
{
	// Six integers separated by ":", then the vector; what is missing reads 0, and so
	// does a value that does not fit the field it goes to (the main model's 32 bits,
	// the attachment's 16-bit model indices, its 8-bit attach point and joint), so a
	// wrapped value never names another model or joint.
	static const int64 s_lMin[6] = {-2147483647 - 1, -32768, -32768, -32768, 0, 0};
	static const int64 s_lMax[6] = {2147483647, 32767, 32767, 32767, 255, 255};
	// In "12:3:4:5:1:2:" plus a vector, 12 is the character's model, 3 the attachment's main
	// model, 4 and 5 its models 1 and 2, and the final 1 and 2 go with the main model and the
	// angles.
	int lValues[6] = {0, 0, 0, 0, 0, 0};
	const char* p = _pText ? _pText : "";
	for (int i = 0; i < 6; i++)
	{
		// strtoll sets errno on overflow but does not reset it, so an old error would otherwise
		// discard a good value.
		errno = 0;
		const long long Value = std::strtoll(p, nullptr, 10);
		// A 70000 in a 16-bit field becomes 0, where a plain cast would have given 4464. An empty
		// field also reads as 0.
		lValues[i] = (errno == 0 && Value >= s_lMin[i] && Value <= s_lMax[i]) ? int(Value) : 0;
		const char* pColon = std::strchr(p, ':');
		if (!pColon)
		{
			// Moves to the end of the text, so the vector parser gets an empty string instead of
			// reading the last number again.
			p = p + std::strlen(p);
			for (int k = i + 1; k < 6; k++)
				lValues[k] = 0;
			break;
		}
		p = pColon + 1;
	}
	CVec3Dfp32 Angles(0.0f, 0.0f, 0.0f);
	Angles.ParseString(p);

	m_iModel = lValues[0];
	m_Attachment.Clear();
	m_Attachment.SetMainModel(lValues[1], lValues[4], lValues[5], Angles);
	m_Attachment.SetModel(1, lValues[2], 0);
	m_Attachment.SetModel(2, lValues[3], 0);
}

CStr CGUICharacter::ModelTextFromBuffer(const char* _pBuffer, int _Size)
{
	// The terminator must lie within the given size; without this test, building the string could
	// read past the buffer.
	if (!_pBuffer || _Size <= 0 || !std::memchr(_pBuffer, 0, size_t(_Size)))
		return CStr();
	return CStr(_pBuffer);
}

// -------------------------------------------------------------------------------------
// Init, actions
// -------------------------------------------------------------------------------------
bool CGUICharacter::LoadGraph()
{
	// Succeeds only with a graph that has at least one state. The interface and its tables are set
	// again here because Init clears the instance just before.
	if (m_AnimGraphName.Len() == 0 || !m_pMapData)
		return false;
	const int iRc = m_pMapData->GetResourceIndex_AnimGraph(m_AnimGraphName.Str());
	m_AGI.SetResourceIndex_AnimGraph(iRc);
	m_AGI.m_pInterface = this;
	AG_InitCallbacks();
	CWRes_AnimGraph* pRc = (iRc > 0) ? m_pMapData->GetResource_AnimGraph(iRc) : nullptr;
	return pRc && pRc->m_spAnimGraph && pRc->m_spAnimGraph->GetNumStates() > 0;
}

bool CGUICharacter::LoadAnimList()
{
	if (m_AnimListName.Len() == 0 || !m_pMapData)
		return false;
	const int iRc = m_pMapData->GetResourceIndex_AGAnimList(m_AnimListName.Str());
	m_AGI.SetResourceIndex_AnimList(iRc);
	return iRc > 0 && m_pMapData->GetResource_AnimList(iRc) != nullptr;
}

K7GUI_NO_VPTR_CHECK void CGUICharacter::Init(CMapData* _pMapData, CWClient_Quorvel* _pClient)
{
	(void)_pMapData;
	m_bMusicOverride = false;
	// The map data in use is the client's own; the argument is ignored. With a null client the
	// character stays uninitialised, and PlayAction and Render then return early.
	m_pClient = _pClient;
	m_pMapData = _pClient ? static_cast<CWorld_ClientCore*>(_pClient)->m_spMapData.Get() : nullptr;
	m_StartTime = Now();
	m_LastTime = 0.0f;
	m_bInitialised = false;
	if (!m_pMapData)
		return;
	// Cleared before loading, since LoadGraph and LoadAnimList write their resource indices into
	// this instance.
	m_AGI.Clear();
	// Reset so that the start action below is played at once and not deferred because of an idle
	// state from an earlier Init.
	m_IdleKind = IDLE_NONE;
	m_PendingAction = CStr();
	const bool bGraph = LoadGraph();
	const bool bList = bGraph && LoadAnimList();
	if (bGraph && bList)
	{
		// Must be set before PlayAction, which does nothing on an uninitialised character.
		m_bInitialised = true;
		PlayAction(0, m_StartAction);
	}
}

CWAGI_Context CGUICharacter::MakeContext(fp32 _t, bool _bWithWorld) const
{
	CWorld_PhysState* pWorld = nullptr;
	if (_bWithWorld && m_pClient)
		pWorld = static_cast<CWorld_ClientCore*>(m_pClient);
	CWAGI_Context C(nullptr, pWorld, CFixedTime(_t), _t - m_LastTime, 1);
	C.m_pMapData = m_pMapData;
	return C;
}

void CGUICharacter::PlayAction(int _iToken, const CStr& _Action)
{
	if (!m_bInitialised)
		return;
	CStr Action = _Action;
	// A character in a rest or flip idle first has to return to the plain idle. The wanted action
	// is kept, and for IDLE_REST "IDLE_REST.Action_ToIdle" is sent instead; OnEnterState plays the
	// kept action on arrival. A later request replaces the kept one.
	if (m_IdleKind == IDLE_REST || m_IdleKind == IDLE_FLIP)
	{
		m_PendingAction = _Action;
		Action = CStr(IdleName(m_IdleKind)) + ".Action_ToIdle";
	}
	else if (m_IdleKind == IDLE_LOCKED)
		return;

	const fp32 t = fp32(Now() - m_StartTime);
	const CWAGI_Context Context = MakeContext(t, false);
	m_AGI.RefreshAllResources(Context);
	if (const CXRAG* pGraph = m_AGI.m_spAnimGraph)
	{
		const int16 iAction = pGraph->GetActionIndexFromHash(StringToHash(Action.Str()));
		m_AGI.MoveAction(Context, int8(_iToken), iAction);
	}
	// The next frame's time span starts from here, so time already covered by this move is not
	// counted twice.
	m_LastTime = t;
}

// -------------------------------------------------------------------------------------
// Drawing
// -------------------------------------------------------------------------------------
K7GUI_NO_VPTR_CHECK void CGUICharacter::Render(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect)
{
	if (!m_iModel || !m_bInitialised || !m_pClient || !m_pMapData || !_pUtil)
		return;
	fp32 t = fp32(Now() - m_StartTime);
	// Raises a very small time to 0.01; exactly 0 stays 0.
	if (t > 0.0f && t < 0.01f)
		t = 0.01f;

	CXR_AnimStateRec CharState(t);
	CXR_AnimStateRec ItemState(t);
	CXR_Model* pModel = m_pMapData->GetResource_Model(m_iModel);
	if (!pModel)
		return;

	CWorld_ClientCore* pCore = static_cast<CWorld_ClientCore*>(m_pClient);
	CXR_Engine* pEngine = pCore->Render_GetEngine();
	if (pEngine)
		if (CXR_FogState* pFog = pEngine->GetFogState())
			pFog->DepthFog_Init(100000.0f, 100000.0f, CPixel32(0), 1.0f);

	const CWAGI_Context Context = MakeContext(t, true);
	CXR_AnimLayer lLayers[MAXLAYERS];
	// Goes in as the capacity of lLayers, so it must match the array's size.
	int nLayers = MAXLAYERS;
	// The refresh comes before the layers are read, so that they reflect the state the graph has
	// reached at this time.
	m_AGI.Refresh(Context);
	m_AGI.GetAnimLayers(Context, lLayers, nLayers);
	m_LastTime = t;
	// Nothing is drawn until a state with an idle kind has been entered, but the graph and
	// m_LastTime have already advanced.
	if (m_IdleKind == IDLE_NONE)
		return;

	CXR_Model* pItemModel = nullptr;
	CXR_Skeleton* pSkel = pModel->GetSkeleton();
	if (nLayers > 0 && pSkel)
	{
		// Created on first use and kept for later frames. The local pointer holds the object until
		// the member has taken it over.
		if (!m_spSkelInst)
		{
			TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_SkeletonInstance");
			CXR_SkeletonInstance* pInst = dynamic_cast<CXR_SkeletonInstance*>(spObj.Get());
			if (!pInst)
				return;
			m_spSkelInst = pInst;
		}
		// Sized anew each frame, since the model, and with it the number of nodes, can change
		// between frames.
		m_spSkelInst->Create(pSkel->m_lNodes.Len());
		CMat4Dfp32 Base;
		Base.Unit();
		pSkel->EvalAnim(lLayers, nLayers, m_spSkelInst, Base, CXR_SKELETON_RESETTRACK0);
		CharState.m_pSkeletonInst = m_spSkelInst;
		CharState.m_pSkeleton = pSkel;
		if (m_Attachment.IsReady())
		{
			// The item hangs on the character's skeleton, so it needs the pose that EvalAnim has
			// just written. On failure the item model is set back to null, which skips its drawing
			// below.
			CMat4Dfp32 Mat;
			if (m_Attachment.GetAnimState(m_pMapData, pCore, t, ItemState, m_spSkelInst, pSkel, pItemModel, Mat, true))
				m_Attachment.RenderSubModels(m_pMapData, pEngine, Mat, t, int(0x88888888u));
			else
				pItemModel = nullptr;
		}
	}

	try
	{
		_pUtil->DrawModelView(pEngine, _Clip, _Rect, pModel, &CharState, m_Offset.k[0], m_Offset.k[1], m_Offset.k[2]);
		if (pItemModel)
			_pUtil->DrawModelView(pEngine, _Clip, _Rect, pItemModel, &ItemState, m_Offset.k[0], m_Offset.k[1],
				m_Offset.k[2]);
	}
	catch (CCException&)
	{
		// A frame that fails to draw ends here; the next one draws again.
	}
}

// -------------------------------------------------------------------------------------
// Callbacks
// -------------------------------------------------------------------------------------
bool CGUICharacter::Operate(int _iOperator, fp32 _a, fp32 _b)
{
	switch (_iOperator)
	{
	case 0: return _a == _b;
	case 1: return _a > _b;
	case 2: return _a < _b;
	case 3: return _a >= _b;
	case 4: return _a <= _b;
	case 5: return _a != _b;
	case 6:
		// Whether a is a whole multiple of b; a step of 0 or less has none (a loop of
		// subtractions would never end).
		if (!(_b > 0.0f) || !(_a >= 0.0f) || !std::isfinite(_a) || !std::isfinite(_b))
			return false;
		// 6 and 2 give true, 5 and 2 give false, and an _a of 0 is a multiple of every valid step.
		return std::fmod(_a, _b) == 0.0f;
	default: return false;
	}
}

bool CGUICharacter::TimedCondition(const CWAGI_Context* _pContext, int _iOperator, fp32 _d, fp32& _Fraction)
{
	// The operator is probed with three pairs to learn whether it accepts equal, greater and less.
	// For operator 3 (>=) that gives true, true and false.
	const bool e = Operate(_iOperator, 0.0f, 0.0f);
	const bool g = Operate(_iOperator, 1.0f, 0.0f);
	const bool l = Operate(_iOperator, 0.0f, 1.0f);
	// _d is the time left until the threshold. With 0.02 left and a step of 0.05 the threshold
	// falls inside this step, so the answer is true with fraction 0.4. Once it has passed, the
	// "greater" probe decides; if it lies beyond the step, the "less" probe does.
	const fp32 Step = _pContext->m_TimeSpan;
	_Fraction = 0.0f;
	if (_d == 0.0f)
	{
		if (e && _pContext->m_bFlag)
			return true;
		if (g)
		{
			// Exactly on the threshold "greater" is not yet true, so the smallest step forward is
			// reported instead of 0.
			_Fraction = 0.0001f;
			return true;
		}
		return false;
	}
	if (_d < 0.0f)
		return g;
	if (_d > Step)
		return l;
	_Fraction = (Step != 0.0f) ? _d / Step : 0.0f;
	return true;
}

fp32 CGUICharacter::StateTime(const CWAGI_Context* _pContext) const
{
	// A context time before the state's start would give a negative value; it counts as 0.
	const fp32 s = (_pContext->m_GameTime - m_StateStartTime).GetTime();
	return (s > 0.0f) ? s : 0.0f;
}

fp32 CGUICharacter::AnimTime(const CWAGI_Context* _pContext) const
{
	// With no offset, a layer start of 0.5, 2 seconds in the state and a scale of 1.5, this gives
	// 3.5, which a sequence then folds into its loop.
	const fp32 t = m_AnimTimeOffset + m_LayerStartTime + StateTime(_pContext) * m_LayerTimeScale;
	return m_spSequence ? m_spSequence->GetLoopedTime(t) : t;
}

bool CGUICharacter::Condition_StateTime(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams,
	uint8 _iOperator, fp32 _Constant, fp32& _Fraction)
{
	(void)_pParams;
	_Fraction = 0.0f;
	const fp32 c = _Constant;
	// A constant of -1 switches the condition off for every operator.
	if (c == -1.0f)
		return false;
	const fp32 s = StateTime(_pContext);
	// Recognises the "multiple of" operator by its behaviour: it accepts 0, c and 2c but refuses
	// half of c and one and a half c. None of the plain comparisons does all of that, so they go
	// to TimedCondition.
	const bool bMultiple = Operate(_iOperator, 0.0f, c) && Operate(_iOperator, c, c) && Operate(_iOperator, 2.0f * c, c) &&
						   !Operate(_iOperator, 0.5f * c, c) && !Operate(_iOperator, 1.5f * c, c);
	if (!bMultiple)
		return TimedCondition(_pContext, _iOperator, c - s, _Fraction);

	// The time to the next multiple of c (c > 0 here: the multiple test fails for 0 or
	// less).
	fp32 r = std::fmod(s, c);
	// With c at 2 and s at exactly 4 the remainder is 0, which would mean a full wait of 2;
	// setting it to c makes the distance 0, a hit right now. At s = 0 the remainder stays 0, so
	// entering the state is no hit.
	if (r == 0.0f && s > 0.0f)
		r = c;
	const fp32 d = c - r;
	const fp32 Step = _pContext->m_TimeSpan;
	if (d == 0.0f)
		return _pContext->m_bFlag != 0;
	// With c at 2, s at 3.97 and a step of 0.05 the distance is 0.03, so the answer is true with
	// fraction 0.6.
	if (d <= Step)
	{
		_Fraction = (Step != 0.0f) ? d / Step : 0.0f;
		return true;
	}
	return false;
}

bool CGUICharacter::Condition_AnimLoopedTime(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams,
	uint8 _iOperator, fp32 _Constant, fp32& _Fraction)
{
	(void)_pParams;
	// Dividing by the layer's speed turns animation time into game time, the unit of the context's
	// step: 1 second of animation left at scale 2 is 0.5 seconds. A scale of 0 is replaced by 1 to
	// avoid dividing by zero.
	const fp32 Scale = (m_LayerTimeScale != 0.0f) ? m_LayerTimeScale : 1.0f;
	return TimedCondition(_pContext, _iOperator, (_Constant - AnimTime(_pContext)) / Scale, _Fraction);
}

bool CGUICharacter::Condition_AnimLoopCount_Anim(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams,
	uint8 _iOperator, fp32 _Constant, fp32& _Fraction)
{
	(void)_pParams;
	const fp32 Scale = (m_LayerTimeScale != 0.0f) ? m_LayerTimeScale : 1.0f;
	// The threshold is a number of loops times the loop's length: 2 loops of 1.5 seconds put it at
	// 3.
	return TimedCondition(_pContext, _iOperator, (_Constant * m_LoopLength - AnimTime(_pContext)) / Scale, _Fraction);
}

bool CGUICharacter::Condition_AnimLoopCount_State(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams,
	uint8 _iOperator, fp32 _Constant, fp32& _Fraction)
{
	(void)_pParams;
	// Measured from the time in the state, without the layer's offset or speed, unlike the version
	// above.
	fp32 d = _Constant * m_LoopLength - StateTime(_pContext);
	if (m_spSequence)
		d = m_spSequence->GetLoopedTime(d);
	return TimedCondition(_pContext, _iOperator, d, _Fraction);
}

bool CGUICharacter::Condition_Combo(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams, uint8 _iOperator,
	fp32 _Constant, fp32& _Fraction)
{
	(void)_pContext;
	(void)_pParams;
	_Fraction = 0.0f;
	// The combo value does not depend on time, so the fraction is 0 and the plain comparison
	// decides.
	return Operate(_iOperator, fp32(m_ComboValue), _Constant);
}

fp32 CGUICharacter::Property_StateTime(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
{
	(void)_pParams;
	return StateTime(_pContext);
}

fp32 CGUICharacter::Property_AnimTime(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
{
	(void)_pParams;
	return AnimTime(_pContext);
}

fp32 CGUICharacter::Property_Random(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
{
	(void)_pContext;
	// The first parameter scales the number; without parameters the number itself is returned.
	return (_pParams && _pParams->GetNum() > 0) ? m_Random * _pParams->Get(0) : m_Random;
}

fp32 CGUICharacter::Property_RandMod(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
{
	(void)_pContext;
	if (!_pParams || _pParams->GetNum() == 0)
		return 0.0f;
	// Truncation gives whole numbers: a random value of 0.7 with parameter 4 makes 2.8 and answers
	// 2.
	return std::trunc(m_Random * _pParams->Get(0));
}

void CGUICharacter::Effect_SetCombo(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
{
	(void)_pContext;
	if (!_pParams || _pParams->GetNum() != 1)
		return;
	const fp32 v = _pParams->Get(0);
	// Converting a float outside the int32 range is undefined in C++, so such a value, an infinity
	// or a not-a-number leaves the combo value as it was. 3.9 is stored as 3.
	if (std::isfinite(v) && v > -2147483648.0f && v < 2147483648.0f)
		m_ComboValue = int32(v);
}
