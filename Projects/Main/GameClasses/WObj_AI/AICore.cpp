// The AI controller's class: construction, copying into another kind, binding to a
// character, validity, the body constants and the debug names.
#include "AICore.h"

#include "WObj_Interface_AI.h"

#include "MMisc.h"
#include "Server/WServer.h"

MRTC_IMPLEMENT_UNREGISTERED(CAI_Core, CReferenceCount);

namespace
{
const CVec3Dfp32 g_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);

// The kinds of GetAIFromString, in the order they are compared.
const char* const g_lpKindNames[] = {"BLACKDEMON", "DEMONGOO1", "DEMONGOO3", "FLYER"};
constexpr int NUMKINDS = int(sizeof(g_lpKindNames) / sizeof(g_lpKindNames[0]));
constinit PFN_AI_CreateCoreKind g_lpfnCreateKind[NUMKINDS] = {};

// A list with its own copy of the elements, for members whose data must not be
// shared with the core they were copied from.
template <class T>
TList_Vector<T> OwnCopy(const TList_Vector<T>& _Source)
{
	TList_Vector<T> l;
	for (int i = 0; i < _Source.Len(); i++)
		l.Add(_Source[i]);
	return l;
}
} // namespace

// ---------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------
CAI_Core::CAI_Core()
	: m_bPathSearchFlag(0), m_HomePos(g_NoPos), m_pCharacter(nullptr), m_CharacterFlag(0), m_pServer(nullptr),
	  m_iPathState(PATHSTATE_RESET), m_bDestinationReached(0), m_FightFlags(0), m_iBehaviourType(-1),
	  m_Actions(this), m_iRank(255), m_bFirstRefresh(0), m_bSpawned(0), m_fAwarenessRange(-1.0f),
	  m_fSightRange(-1.0f), m_fHearingRange(-1.0f), m_fFOV(-1.0f), m_iSight(-1), m_iHearing(-1), m_iReasoning(-1),
	  m_iSkill(-1), m_iSkillFactor(0), m_iPatience(-1), m_fSqrMeetingRange(-1.0f), m_iHitRatio(-1),
	  m_fAimBonus(-1.0f), m_iAimSetting(-1), m_iReaction(-1), m_iSecurity(-1), m_iAITick(0), m_iPathPrio(-1),
	  m_bThreatKnown(0), m_bScanning(0), m_bInvestigating(0), m_iThreatWait(0), m_ThreatPos(g_NoPos),
	  m_bThreatPosNew(0), m_iHostileObject(0), m_bHostileGesture(0), m_iInitiativeHolder(0), m_bInitiativeYield(0),
	  m_iInitiativeTick(0), m_InitiativeHolderGUID(0), m_fDefaultHeading(FLT_MAX), m_fOwnHeading(-1.0f), m_Destination(g_NoPos),
	  m_PathPos(g_NoPos), m_lMoveWords{0, 0, 0}, m_PendingEvent(NOEVENT), m_PendingEventParam(0),
	  m_iMinIdleSoundInterval(-1), m_iMaxIdleSoundInterval(-1), m_bAlive(0), m_bReinit(0),
	  m_lLookTargets{-1.0f, -1.0f}, m_bResetLookTargets(0), m_fMovedDistance(-1.0f), m_fIdleSpeed(-1.0f),
	  m_fEvadeSpeed(-1.0f), m_fMaxSpeed(-1.0f), m_fCurMaxSpeed(0.0f), m_iStuckTimer(20), m_fSqrUseRanged(-1.0f),
	  m_iActivationState(0), m_fSqrActivationRange(-1.0f), m_iActivationTick(0), m_iActivationTime(500),
	  m_iActivityLevel(0), m_iActionLevel(3), m_iActionLevelTick(0), m_bAttackFlag(0), m_FightPos(g_NoPos),
	  m_iFightTicks(-1), m_iFightPhase(0), m_lWeaponWords{0, 0}, m_bPressed(0), m_lMeleeWords{0, 0},
	  m_MeleeTickStamp(0), m_bDirectApproach(0), m_bAnimationFlag(0), m_bScriptControl(0), m_EscapePos(g_NoPos),
	  m_bEscaping(0), m_iStuckCount(0), m_LastCharPos(g_NoPos), m_fStuckSqrDist(-1.0f), m_iEscapePause(0),
	  m_bPathFollowFlag(0), m_iLifeTimer(-1), m_iLifeDrain(0), m_iLifeDrainInterval(-1), m_iDestroyTimer(-1),
	  m_bImmortal(0), m_bScriptOnly(0), m_lfSqrPersonalSpace{0.0f, 0.0f, 0.0f, 0.0f}, m_fSqrMeleeInitRange(-1.0f),
	  m_fSqrMeleeBreakOffRange(-1.0f), m_iGuardDelay(0), m_GuardReleaseTick(-1), m_UseFlags(0), m_iCharge(-1),
	  m_iDodge(-1), m_iRiposte(-1), m_iFlank(-1), m_iWait(-1), m_iStandFast(-1), m_iTauntChance(-1),
	  m_RefreshCycles(0.0), m_RefreshStartSum(0.0), m_RefreshStart(0), m_bDebugText(0), m_bDebugFlag2(0),
	  m_bDebugModeConsumed(0), m_iCharacterIndex(0)
{
	BindSubObjects();
	m_Events.Init(this);
}

CAI_Core::CAI_Core(const CAI_Core* _pSource) : CAI_Core()
{
	if (!_pSource)
		return;
	*this = *_pSource;
	// The behaviour parameters are the template's settings: the copy keeps its own,
	// since the source empties its list when it is destroyed.
	m_lBehaviourParams = OwnCopy(_pSource->m_lBehaviourParams);
	// Open timed sections belong to the refresh of the source.
	m_Bench = CAI_Benchmark();
	BindSubObjects();
}

CAI_Core::~CAI_Core()
{
	m_lBehaviourParams.Clear();
	// The shared tokens and searches go back while the character is still the world's
	// object at its index. A character already gone may be freed, so it is looked up
	// by index and compared, never read; and while the world closes (its objects forget
	// their server before they are released) there is nothing left to give back to.
	if (m_pServer && m_pCharacter && m_iCharacterIndex > 0 &&
		m_pServer->Object_Get(m_iCharacterIndex) == static_cast<CWObject*>(m_pCharacter) && m_pCharacter->m_pWServer)
		OnDeath(false);
	m_spScriptAction = nullptr;
	m_spPersonality = nullptr;
	m_spBehaviour = nullptr;
}

void CAI_Core::BindSubObjects()
{
	CAI_Device* const lpDevices[NUMDEVICES] = {&m_DeviceLook, &m_DeviceTurn, &m_DeviceMove, &m_DeviceJump,
		&m_DeviceSound, &m_DeviceWeapon, &m_DeviceItem, &m_DeviceStance, &m_DeviceAnimation, &m_DeviceMelee,
		&m_DeviceRanged, &m_DeviceControlMode};
	for (int i = 0; i < NUMDEVICES; i++)
		m_lpDevices[i] = lpDevices[i];

	if (m_spBehaviour)
		m_spBehaviour->SetAI(this);
	for (CAI_Device* pDevice : m_lpDevices)
		pDevice->SetAI(this);
	m_Actions.SetCore(this);
	// The wrappers are made afresh for this core; none keeps the core it was copied from.
	m_Weapons.SetAI(this);
	m_Items.SetAI(this);
	m_Pathfinder.SetAI(this);
	m_Controls.SetOwner(this);
	m_KB.SetCore(this);
	m_Events.SetAI(this);
	m_Script.SetAI(this);
	if (m_spScriptAction)
		m_spScriptAction->SetHandler(&m_Actions);
	if (m_spPersonality)
		m_spPersonality->SetAI(this);
}

// ---------------------------------------------------------------------------------
// Kinds
// ---------------------------------------------------------------------------------
spCAI_Core CAI_Core::GetAIFromString(const CStr& _Name, const CAI_Core* _pOldCore, CWorld_Server* _pServer,
	CWObject* _pCharacter)
{
	for (int i = 0; i < NUMKINDS; i++)
		if (_Name.CompareNoCase(g_lpKindNames[i]) == 0)
		{
			if (!g_lpfnCreateKind[i])
				return nullptr;
			spCAI_Core spCore = g_lpfnCreateKind[i](_pOldCore);
			if (spCore)
				spCore->Init(_pCharacter, _pServer);
			return spCore;
		}
	return nullptr;
}

CAI_CoreKindRegistrar::CAI_CoreKindRegistrar(const char* _pKind, PFN_AI_CreateCoreKind _pfnCreate) : m_iKind(-1)
{
	for (int i = 0; i < NUMKINDS; i++)
		if (_pKind && MRTC_StrCompareNoCase(_pKind, g_lpKindNames[i]) == 0)
			m_iKind = i;
	if (m_iKind < 0)
		ThrowError_static("CAI_CoreKindRegistrar",
			CStr("%s is no AI kind (BLACKDEMON, DEMONGOO1, DEMONGOO3, FLYER); register under one of those.",
				_pKind ? _pKind : "<NULL>")
				.Str());
	m_pfnPrevious = g_lpfnCreateKind[m_iKind];
	g_lpfnCreateKind[m_iKind] = _pfnCreate;
}

CAI_CoreKindRegistrar::~CAI_CoreKindRegistrar()
{
	g_lpfnCreateKind[m_iKind] = m_pfnPrevious;
}

// ---------------------------------------------------------------------------------
// Speeds and body
// ---------------------------------------------------------------------------------
fp32 CAI_Core::GetMaxSpeedForward() { return m_pCharacter ? m_pCharacter->AI_GetMaxSpeed(SPEED_FORWARD) : 0.0f; }
fp32 CAI_Core::GetMaxSpeedReduced() { return m_pCharacter ? m_pCharacter->AI_GetMaxSpeed(SPEED_REDUCED) : 0.0f; }
fp32 CAI_Core::GetMaxSpeedUp() { return m_pCharacter ? m_pCharacter->AI_GetMaxSpeed(SPEED_UP) : 0.0f; }
fp32 CAI_Core::GetMaxSpeedJump() { return m_pCharacter ? m_pCharacter->AI_GetMaxSpeed(SPEED_JUMP) : 0.0f; }
fp32 CAI_Core::GetMaxSpeedWalk() { return m_pCharacter ? m_pCharacter->AI_GetMaxSpeed(SPEED_WALK) : 0.0f; }

fp32 CAI_Core::GetWidth() { return 24.0f; }
fp32 CAI_Core::GetHeight() { return 64.0f; }
fp32 CAI_Core::GetCrouchHeight() { return 32.0f; }
fp32 CAI_Core::GetStepHeight() { return 16.0f; }
fp32 CAI_Core::GetJumpHeight() { return 16.0f; }
fp32 CAI_Core::GetPathRadiusSlow() { return 32.0f; }
fp32 CAI_Core::GetPathRadiusFast() { return 64.0f; }

int CAI_Core::GetType() { return TYPE_CHARACTER; }

void CAI_Core::OnStub27(const CVec3Dfp32*) {}
void CAI_Core::OnStub28(const CVec3Dfp32*) {}
void CAI_Core::OnStub62() {}
void CAI_Core::OnStub80() {}

int CAI_Core::GetCharacterIndex() const
{
	return m_pCharacter ? m_pCharacter->m_iObject : 0;
}

// ---------------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------------
void CAI_Core::ClearRefreshStatistics()
{
	m_RefreshCycles = 0.0;
	m_RefreshStartSum = 0.0;
	m_RefreshStart = 0;
	m_bDebugText = 0;
	m_bDebugFlag2 = 0;
	m_bDebugModeConsumed = 0;
}

void CAI_Core::ClearThreatInfo()
{
	m_ThreatPos = g_NoPos;
	m_bThreatKnown = 0;
	m_bScanning = 0;
	m_bInvestigating = 0;
	m_iThreatWait = 0;
	m_bThreatPosNew = 0;
}

void CAI_Core::Init(CWObject* _pCharacter, CWorld_Server* _pServer)
{
	ClearRefreshStatistics();

	// The character and the server.
	m_pCharacter = _pCharacter ? dynamic_cast<CWObject_Interface_AI*>(_pCharacter->GetInterfaceAI()) : nullptr;
	m_pServer = _pServer;
	m_iCharacterIndex = m_pCharacter ? m_pCharacter->m_iObject : 0;
	if (m_pServer && m_pCharacter)
		m_CharacterFlag = uint8(m_pCharacter->AI_IsFlyer());

	// The path finder searches the server's navigation with the shared pools, for this
	// body, 16 nodes and 500 microseconds per slice. Without a server it stays unbound.
	if (m_pServer)
	{
		// The pools of a world context not made yet are bound on the first search.
		CAI_WorldContext* pContext = CAI_WorldContext::Find(m_pServer);
		m_Pathfinder.Init(this, m_pServer->GetPathFinder(), m_pServer->GetBlockNav(),
			pContext ? &pContext->m_GraphPool : nullptr, pContext ? &pContext->m_GridPool : nullptr, int(GetWidth()), int(GetCrouchHeight()), int(GetHeight()), int(GetStepHeight()),
			int(GetJumpHeight()), 16, 500);
	}

	// No destination, no path search yet.
	m_Destination = g_NoPos;
	m_PathPos = g_NoPos;
	m_bPathSearchFlag = 0;
	ResetPathSearch(true);

	// No weapon or item wrappers yet (the first refresh makes them), no weapon target;
	// home is where the character stands.
	m_Weapons.SetAI(this);
	m_Items.SetAI(this);
	m_lWeaponWords[0] = 0;
	m_lWeaponWords[1] = 0;
	m_HomePos = m_pCharacter ? m_pCharacter->m_LinkedPos.GetRow(3) : g_NoPos;

	if (!m_spPersonality)
		m_spPersonality = CAI_Personality::CreatePersonality(CAI_Personality::NORMAL, this);
	if (!m_spBehaviour)
		m_spBehaviour = DefaultBehaviour();

	// The periodic work of every tenth AI tick is spread over the AIs.
	m_bFirstRefresh = 1;
	m_iAITick = int32(fp64(MRTC_Rand()) / fp64(MRTC_RAND_MAX) * 100.0);

	// Every setting the template left unset gets its default.
	m_FightFlags &= ~FIGHTFLAGS_TAUNTING;
	if (m_fAwarenessRange == -1.0f)
		m_fAwarenessRange = 48.0f;
	if (m_fSightRange == -1.0f)
		m_fSightRange = 1000.0f;
	if (m_fHearingRange == -1.0f)
		m_fHearingRange = 500.0f;
	if (m_fFOV == -1.0f)
		m_fFOV = 0.375f;
	if (m_iSight == -1)
		m_iSight = 50;
	if (m_iHearing == -1)
		m_iHearing = 50;
	if (m_iReasoning == -1)
		m_iReasoning = 50;
	if (m_iSkill == -1)
		m_iSkill = 50;
	if (m_iPatience == -1)
		m_iPatience = 50;
	if (m_fSqrMeetingRange == -1.0f)
		m_fSqrMeetingRange = 40000.0f;
	if (m_iReaction == -1)
		m_iReaction = 2;
	if (m_iHitRatio == -1)
		m_iHitRatio = 100;
	if (m_iAimSetting == -1)
		m_iAimSetting = 0;
	if (m_fAimBonus == -1.0f)
		m_fAimBonus = 1.0f;
	if (m_fSqrMeleeInitRange == -1.0f)
		m_fSqrMeleeInitRange = 36864.0f;
	if (m_fSqrMeleeBreakOffRange == -1.0f)
		m_fSqrMeleeBreakOffRange = 65536.0f;
	if (m_iRank == 255)
		m_iRank = 0;
	if (m_fSqrActivationRange == -1.0f)
		m_fSqrActivationRange = 4194304.0f;
	// An AI must be active wherever it can perceive something.
	for (fp32 Range : {m_fAwarenessRange, m_fHearingRange, m_fSightRange})
		m_fSqrActivationRange = std::max(m_fSqrActivationRange, Range * Range);
	if (m_fIdleSpeed == -1.0f)
		m_fIdleSpeed = GetMaxSpeedForward();
	if (m_fEvadeSpeed == -1.0f)
		m_fEvadeSpeed = GetMaxSpeedForward();
	if (m_fMaxSpeed == -1.0f)
		m_fMaxSpeed = GetMaxSpeedForward();
	if (m_iMinIdleSoundInterval == -1)
		m_iMinIdleSoundInterval = 100;
	if (m_iMaxIdleSoundInterval == -1)
		m_iMaxIdleSoundInterval = 1000;
	for (int32* pHabit : {&m_iCharge, &m_iDodge, &m_iRiposte, &m_iFlank, &m_iWait, &m_iStandFast})
		if (*pHabit == -1)
			*pHabit = 10;
	if (m_iTauntChance == -1)
		m_iTauntChance = 20;

	UpdateSkillFactor();

	// The run-time state starts afresh.
	m_iPathPrio = -1;
	ClearThreatInfo();
	m_iHostileObject = 0;
	m_bHostileGesture = 0;
	m_iInitiativeHolder = 0;
	m_InitiativeHolderGUID = 0;
	m_iInitiativeTick = 0;
	m_fDefaultHeading = FLT_MAX;
	m_fOwnHeading = -1.0f;
	m_bAlive = 0;
	m_bReinit = 0;
	m_iActivationTick = 0;
	if (m_pCharacter && IsPlayer(m_pCharacter->m_iObject))
		m_iActivationState = ACTIVATION_ALWAYS;
	m_FightPos = g_NoPos;
	m_EscapePos = g_NoPos;
	m_lLookTargets[0] = -1.0f;
	m_lLookTargets[1] = -1.0f;
	m_iFightTicks = -1;
	m_iFightPhase = 0;
	m_bAttackFlag = 0;
	m_bPressed = 0;
	m_lMeleeWords[0] = 0;
	m_lMeleeWords[1] = 0;
	m_MeleeTickStamp = 0;
	m_fCurMaxSpeed = GetMaxSpeedForward();
	m_bEscaping = 0;
	m_iStuckCount = 0;
	m_iEscapePause = 0;
	m_fStuckSqrDist = -1.0f;
	m_LastCharPos = g_NoPos;
}

void CAI_Core::UpdateSkillFactor()
{
	const int s = m_iSkill;
	const int f = int(fp64(s) * fp64(s) * 0.01 - 2.0 * fp64(s)) / 2 + 50;
	m_iSkillFactor = uint8(std::max(f, 0) / 2);
}

bool CAI_Core::IsValid(bool _bCheckAlive)
{
	if (!m_pCharacter || !m_spBehaviour || !m_spPersonality)
		return false;
	return !_bCheckAlive || m_pCharacter->AI_IsAlive();
}

// ---------------------------------------------------------------------------------
// Debug names
// ---------------------------------------------------------------------------------
CStr CAI_Core::GetDebugName(int _iObject)
{
	return GetDebugName_2(m_pServer ? m_pServer->Object_Get(_iObject) : nullptr);
}

CStr CAI_Core::GetDebugName_2(CWObject* _pObject)
{
	if (!_pObject)
		return CStr("WARNING! Non-existing object!");
	return CStr("%s (%s, %d):", _pObject->MRTC_ClassName(), _pObject->m_Name, int(_pObject->m_iObject));
}

CControlFrame* CAI_Core::GetControlFrame()
{
	return m_Controls.BuildControlFrame();
}

CStr CAI_Core::GetDebugString()
{
	if (!IsValid(false))
		return CStr("WARNING! Invalid AI!");
	return CStr("***AI*** ") + m_Actions.GetDebugText() + m_spBehaviour->GetDebugString() +
		m_spPersonality->GetDebugString() + m_Script.GetDebugText() + m_KB.GetDebugText() + m_Events.GetDebugString();
}
