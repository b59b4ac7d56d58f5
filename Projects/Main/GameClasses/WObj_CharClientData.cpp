/*
 * Builds, resets, copies and serialises the state a character shares with its client copies. Clear
 * puts an object into its starting state and marks the groups of replicated variables that
 * changed; AutoVar_Serialize then walks those variables in one fixed order to pack or unpack them,
 * using the value kinds at the top for texts, directions and local references. Copies within the
 * process go from CreateClientObject, which links a second object behind the first, through
 * CopyClientObject to Copy, which combines the serialiser's copy operation with CopyWorkingState.
 * Pointers into the object itself, such as the graph interface and the camera reference, are set
 * again after a copy so that they never lead back to the source.
 */
#include "WObj_CharClientData.h"

#include "WObjCore.h"
#include "WObj_Char.h"
#include "WPhysState.h"
#include "XRAnimGraph/XRAnimGraph.h"

#include <cmath>


namespace
{
// The text checks below throw under this name, so a bad count is reported as a failure of the
// whole unpack and not of one value kind.
const char* const UNPACK_FUNCTION = "CWO_Character_ClientData::AutoVar_Unpack";
} // namespace

// ---------------------------------------------------------------------------------
// Value kinds
// ---------------------------------------------------------------------------------
void CAutoVar_Text252::Set(const char* _pText)
{
	// A null pointer counts as length 0 and gives the empty text.
	const size_t n = _pText ? strlen(_pText) : 0;
	// Tested before any member is written, so a refused text leaves the old one in place. 251
	// bytes pass; 252 throw, because the terminator needs the last byte.
	if (n >= CAPACITY)
		ThrowError_static("CAutoVar_Text252::Set",
			CStr("Text of %d bytes does not fit the 252-byte capacity of a replicated text.", int(n)).Str());
	m_Len = int32(n);
	if (n)
		memcpy(m_Str, _pText, n);
	m_Str[n] = 0;
}

// The count goes first and the terminator is not sent: "abc" takes 4 + 3 = 7 bytes, an empty text
// 4.
void CAutoVar_Text252::AutoVar_PackValue(CAutoVarCursor& _c, CMapData* _pMapData) const
{
	TAutoVarCodec<int32>::Pack(m_Len, _c, _pMapData);
	if (m_Len > 0)
		memcpy(_c.Take(size_t(m_Len), true), m_Str, size_t(m_Len));
}

// Both length checks come before the bytes are taken, and the members are written only after the
// dry-run test. A dry pass therefore finds a bad count and moves the cursor without changing the
// text.
void CAutoVar_Text252::AutoVar_UnpackValue(CAutoVarCursor& _c, CMapData*)
{
	const int32 n = TAutoVarCodec<int32>::LoadLE(_c.Take(4, false));
	// With negative counts refused here, the size_t conversions below cannot turn one into a huge
	// length.
	if (n < 0 || n >= CAPACITY)
		ThrowError_static(UNPACK_FUNCTION,
			CStr("Corrupt client data. (text of %d bytes; a replicated text holds at most 251)", n).Str());
	// Compares against the bytes left instead of adding n to the position, so no pointer past the
	// end is ever formed.
	if (size_t(_c.m_pEnd - _c.m_pPos) < size_t(n))
		ThrowError_static(UNPACK_FUNCTION,
			CStr("Corrupt client data. (text of %d bytes, %d left)", n, int(_c.m_pEnd - _c.m_pPos)).Str());
	const uint8* p = _c.Take(size_t(n), false);
	// The cursor has already moved past the count and the bytes, so the next variable starts at
	// the right place in a dry pass too.
	if (_c.m_bDry)
		return;
	m_Len = n;
	if (n)
		memcpy(m_Str, p, size_t(n));
	// The terminator is not on the wire and is restored here; n is at most 251, so the index stays
	// inside the array.
	m_Str[n] = 0;
}

// Three floats go into one 32-bit word, so the receiver gets an approximation. The maximum length
// passed here must equal the one in AutoVar_UnpackValue, or directions come back at the wrong
// scale.
void CAutoVar_PackedDir::AutoVar_PackValue(CAutoVarCursor& _c, CMapData* _pMapData) const
{
	TAutoVarCodec<uint32>::Pack(m_V.Pack32(fp32(CWO_Character_ClientData::RESERVEDDIR_MAXLEN)), _c, _pMapData);
}

// The word is taken even in a dry pass to keep the cursor in step; only the decoding is skipped.
void CAutoVar_PackedDir::AutoVar_UnpackValue(CAutoVarCursor& _c, CMapData*)
{
	const uint32 w = TAutoVarCodec<uint32>::LoadLE(_c.Take(4, false));
	if (!_c.m_bDry)
		m_V.Unpack32(w, fp32(CWO_Character_ClientData::RESERVEDDIR_MAXLEN));
}

void CAutoVar_LocalRef::AutoVar_PackValue(CAutoVarCursor& _c, CMapData* _pMapData) const
{
	// No address leaves the process.
	TAutoVarCodec<uint32>::Pack(0u, _c, _pMapData);
}

// The four bytes are consumed and dropped so that the variables behind them line up. m_p keeps the
// reference this side bound itself.
void CAutoVar_LocalRef::AutoVar_UnpackValue(CAutoVarCursor& _c, CMapData*) { _c.Take(4, false); }

// Gives a clock without a ramp that runs at normal speed: with equal base times and scale 1,
// GetScaledTime returns the time it was given. The inverse duration is 0 alongside the duration,
// so no division by zero is involved.
void CWO_Character_TimeScale::Reset()
{
	m_TargetScale = 1.0f;
	m_RampStart = CFixedTime();
	m_RampDuration = 0.0f;
	m_RampInvDuration = 0.0f;
	m_StartScale = 1.0f;
	m_StartScaledTime = CFixedTime();
	m_StartTickLength = 0.05f;
	m_BaseTime = CFixedTime();
	m_Scale = 1.0f;
	m_BaseScaledTime = CFixedTime();
	m_TickLength = 0.05f;
}

// Floats are compared exactly and times by their raw value, without tolerance. A field added to
// the record must be added here too, or a change in it goes unnoticed.
bool CWO_Character_TimeScale::operator==(const CWO_Character_TimeScale& _o) const
{
	return m_TargetScale == _o.m_TargetScale && m_RampStart.m_Time == _o.m_RampStart.m_Time &&
		   m_RampDuration == _o.m_RampDuration && m_RampInvDuration == _o.m_RampInvDuration &&
		   m_StartScale == _o.m_StartScale && m_StartScaledTime.m_Time == _o.m_StartScaledTime.m_Time &&
		   m_StartTickLength == _o.m_StartTickLength && m_BaseTime.m_Time == _o.m_BaseTime.m_Time &&
		   m_Scale == _o.m_Scale && m_BaseScaledTime.m_Time == _o.m_BaseScaledTime.m_Time &&
		   m_TickLength == _o.m_TickLength;
}

// The count of 0 is what empties the ring for GetNumInstances. The records are zeroed as well, so
// a ring copied afterwards carries no old ripples.
void CWaterEffectManager::Reset()
{
	m_iHead = 255;
	m_nCount = 0;
	for (int i = 0; i < NUMRECORDS; i++)
		m_lRecords[i] = CRecord{0, 0, 0, 0, 0, 0.0f};
}

// ---------------------------------------------------------------------------------
// CWO_Player_ClientData
// ---------------------------------------------------------------------------------
CWO_Player_ClientData::CWO_Player_ClientData()
	: m_pObj(nullptr), m_PlayerFlags(0), m_FrameTime(1.0f), m_PredictFlags(0), m_PredictFrame(-1), m_PredictCount(0),
	  m_GameTick(0)
{
}

// Sets the owner and the prediction bookkeeping. The two flag words are masked, not zeroed, so
// their higher bits outlive a reset; the constructor has to give them a first value.
void CWO_Player_ClientData::Player_Reset(CWObject_CoreData* _pObj)
{
	m_pObj = _pObj;
	// Only the low four bits go: 0x1F becomes 0x10.
	m_PlayerFlags &= ~0xFu;
	m_FrameTime = 1.0f;
	// Only bits 0 and 1 go: 7 becomes 4.
	m_PredictFlags &= ~3u;
	m_PredictFrame = -1;
	m_PredictCount = 0;
	m_GameTick = 0;
	m_GameTime = CFixedTime();
}

// Takes over just the game tick and time. Owner, flags and prediction fields remain the
// destination's own; CopyClientObject adjusts the prediction fields separately.
void CWO_Player_ClientData::Copy(const CWO_Player_ClientData& _Source)
{
	m_GameTick = _Source.m_GameTick;
	m_GameTime = _Source.m_GameTime;
}

// ---------------------------------------------------------------------------------
// CWO_Character_ClientData
// ---------------------------------------------------------------------------------
CWO_Character_ClientData::CWO_Character_ClientData()
	: m_ClientEffectValue0(-1.0f), m_ClientEffectValue1(-1.0f), m_ClientEffectInt(0), m_iMoveSelection(-1),
	  m_IdleTicks(0), m_pPhysEventCollision(nullptr), m_FadeTarget(0), m_FadeLength(0), m_FadeTicksLeft(0)
{
	// Must come before Clear, which masks only the low 16 bits of this word and would otherwise
	// keep undefined upper bits.
	m_Airborne = 0;
	m_AnimGraph.m_pInterface = this;
	Clear(nullptr);
}

// Runs before the graph member is destroyed, so the graph cannot call back into a client data that
// is already being torn down.
CWO_Character_ClientData::~CWO_Character_ClientData() { m_AnimGraph.m_pInterface = nullptr; }

// Resets in layers: player fields, graph layer and graph, replicated variables, then working
// state. A new field needs its reset value here, or it keeps its old value when the object is
// reused.
void CWO_Character_ClientData::Clear(CWObject_CoreData* _pObj)
{
	Player_Reset(_pObj);
	AG_Clear();
	m_AnimGraph.Clear();
	// Set again after the graph's own clear, so callbacks reach this object whatever that clear
	// did to the pointer.
	m_AnimGraph.m_pInterface = this;

	// Replicated variables: an assignment marks its group only when the value changes.
	const CVec3Dfp32 Zero(0.0f, 0.0f, 0.0f);
	// Texts compare by length and used bytes only, so the unset tail of the temporary does not
	// count as a change.
	m_UseInfoText = CAutoVar_Text252();
	m_UseInfoFlags = int16(0);
	m_RailCameraRequest = -1.0f;
	m_RailCameraPercent = -1.0f;
	m_ReservedDir0 = CAutoVar_PackedDir();
	m_ReservedDir1 = CAutoVar_PackedDir();
	m_iTarget = 0;
	m_iTargetIndicator = 0;
	m_ReservedByte0 = uint8(0);
	m_SelectedWeapon = uint8(0);
	m_PickupPending = uint8(0);
	m_Health = uint8(0);
	m_TargetHealth = uint8(0);
	m_Stamina = 0.0f;
	m_iPOIObject = 0;
	m_POIBlend = 0.0f;
	m_POIPosition = Zero;
	m_SpawnTick = -1;
	m_CountdownEnd = 0;
	m_CountdownDuration = 10.0f;
	m_ItemModelMask = uint8(0);
	// Edit() gives direct access to a model, so the change test an assignment would make is done
	// by hand: take a snapshot, clear, compare, and mark if different.
	for (auto* pVar : {&m_Item0_Model.Edit(), &m_Item1_Model.Edit()})
	{
		CAutoVar_AttachModel Before;
		Before.Copy(*pVar);
		pVar->Clear();
		// The instance slots are emptied before the comparison below, so the model is compared in
		// its final state.
		for (int i = 0; i < CAutoVar_AttachModel::NUMSLOTS; i++)
			pVar->m_lspModelInstance[i] = nullptr;
		if (!(Before == *pVar))
		{
			// The address tells which variable the loop is on; item 0 marks group 0x100 and item 1
			// group 0x200.
			if (pVar == &m_Item0_Model.Edit())
				m_Item0_Model.MarkDirty();
			else
				m_Item1_Model.MarkDirty();
		}
	}
	m_Item0_Flags = uint8(0);
	m_Item1_Flags = uint8(0);
	m_iCutsceneCamera = int16(0);
	m_Fade = uint8(0);
	m_ReservedInt0 = 0;
	m_Mood = uint8(0);
	m_Tension = uint8(0);
	m_ViewportFOV = uint8(95);
	m_iAttachObject = int16(0);
	m_PhysWidth = uint8(0);
	m_PhysHeight = uint8(0);
	m_SpeedForward = 8.0f;
	m_SpeedSideways = 7.0f;
	m_SpeedUp = 8.0f;
	m_SpeedJump = 13.0f;
	m_ReservedInt16 = int16(0);
	// -1 stands for no player; IsNotPlayer and IsInFirstPersonMode test for exactly this value.
	m_iPlayer = int16(-1);
	m_TargetIndicatorOffset = Zero;
	m_Name = CAutoVar_Text252();
	m_BackPlane = 0.0f;
	m_ShakeSpeed = 0.0f;
	m_ShakeMagnitude = 0.0f;
	m_ShakeDuration = 0;
	m_ShakeStart = 0;
	m_CharFlags = 0u;
	m_RenderFirstOnly = uint8(0);
	m_ControlByte = uint8(1);
	m_Model = int16(0);
	m_FPModel = int16(0);
	m_GroundMaterial = 0;
	m_CameraFOV = 0.0f;
	// After a reset the accessors for camera, character and world return null until BindLocalRefs
	// runs again. That call does not restore this first reference, which has to be set separately.
	m_pRPGObjectRef = CAutoVar_LocalRef();
	m_pCameraRef = CAutoVar_LocalRef();
	m_pSelfRef = CAutoVar_LocalRef();
	m_pCharacterRef = CAutoVar_LocalRef();
	m_pWorldRef = CAutoVar_LocalRef();
	m_TeleportTick = 0;
	m_InputTimeout = 0.1f;
	m_ExtraState = uint8(0);
	m_iInputStealer = int16(-1);
	m_HeadcapActive = uint8(0);
	m_HeadcapPosition = Zero;
	m_HeadcapVelocity = Zero;

	// Working state.
	m_WaterEffects.Reset();
	m_WaterTimer = 0.0f;
	m_ClientEffectTime = CFixedTime(-1.0f);
	m_ClientEffectTime2 = CFixedTime();
	m_ClientEffectValue0 = -1.0f;
	m_ClientEffectValue1 = -1.0f;
	m_ClientEffectInt = 0;
	m_iMoveSelection = -1;
	m_IdleTicks = 0;
	m_pPhysEventCollision = nullptr;
	m_LastTargetCycleTime = CFixedTime();
	m_TimeScale.Reset();
	m_WorldVelocity = m_MoveDir = Zero;
	m_MoveDirSpeed = m_MoveDirHeading = 0.0f;
	m_MoveVector = m_ControlMove = m_ControlVec = m_MoveLook = m_FPLook = Zero;
	m_ResetPitch = 0;
	m_bStoredFrame = 0;
	m_StoredFrame = CControlFrame();
	m_TickFraction = 0;
	m_PressBits = 0;
	m_LastPressBits = 0;
	m_ControlInt0 = -1;
	m_ControlByte0 = 0;
	m_ControlInt1 = 0;
	m_ControlInts[0] = m_ControlInts[1] = m_ControlInts[2] = 0;
	// Clears the airborne bit and the tick count in bits 1 to 15 but keeps the upper half:
	// 0x00030005 becomes 0x00030000.
	m_Airborne &= ~0xFFFFu;
	m_ControlInt2 = 0;
	m_AnimRotVelocity.Unit();
	m_TeleportPos = Zero;
	m_TTTCRate = 0.0f;
	m_FadeRequest = 0;
	m_PredictCountdown0 = m_PredictCountdown1 = 0;
	m_CutsceneRootMove = Zero;
	m_CutsceneRootRot.Unit();
	m_FadeRequestTick = 0;
	m_FadeBack = 0;
	m_StepOffset[0] = m_StepOffset[1] = 0.0f;
	m_pPhysMoveContext = nullptr;
	m_iCurTarget = 0;
	m_iCandidateTarget = 0;
	m_TargetLock = 0;
	m_TargetTimer = 0.0f;
	m_TargetSwitchTimer = 0.0f;
	m_lTargetPath.Clear();
	m_LookBytes[0] = 16;
	m_LookBytes[1] = 32;
	m_LookBytes[2] = 16;
	m_LookBytes[3] = 12;
	m_LookByte = 255;
	m_AimBytes[0] = m_AimBytes[1] = 255;
	m_AimLimits[0] = 10;
	m_AimLimits[1] = 10;
	m_AimLimits[2] = 11;
	m_AimScale[0] = m_AimScale[1] = 1.0f;
	m_FadeTarget = 0;
	m_FadeLength = 0;
	m_FadeTicksLeft = 0;
	m_FightWidth = m_KnockedWidth = m_BowWidth = m_ExploreWidth = 0;
	m_MeleeBBWidth = m_bUseMeleeBB = m_MeleeBBTopJoint = m_MeleeBBExtraHeight = 0;
	m_CreationTick = 0;
	m_LandingImpact = 0.0f;
	m_PickupCountdown = 0;
	// Targeting and hand-item fields not assigned above, such as m_iLastTarget, are left to these
	// two calls.
	Target_Reset();
	Items_Reset();
}

// Extends the last per-tick base in a straight line at that base's scale; the ramp itself is not
// evaluated. With base time 10, base scaled time 8 and scale 0.5, time 12 gives 8 + 2 x 0.5 = 9.
CFixedTime CWO_Character_ClientData::GetScaledTime(const CFixedTime& _Time) const
{
	return m_TimeScale.m_BaseScaledTime + CFixedTime((_Time - m_TimeScale.m_BaseTime).GetTime() * m_TimeScale.m_Scale);
}

// The variables in wire order; X(name) for each.
#define CHAR_CLIENTDATA_VARS(X)                                                                              \
	X(m_UseInfoText) X(m_UseInfoFlags) X(m_RailCameraRequest) X(m_RailCameraPercent) X(m_ReservedDir0)        \
	X(m_ReservedDir1) X(m_iTarget) X(m_iTargetIndicator) X(m_ReservedByte0) X(m_SelectedWeapon)               \
	X(m_PickupPending) X(m_Health) X(m_TargetHealth) X(m_Stamina) X(m_iPOIObject) X(m_POIBlend)              \
	X(m_POIPosition) X(m_SpawnTick) X(m_CountdownEnd) X(m_CountdownDuration) X(m_ItemModelMask)              \
	X(m_Item0_Model) X(m_Item0_Flags) X(m_Item1_Model) X(m_Item1_Flags) X(m_iCutsceneCamera) X(m_Fade)       \
	X(m_ReservedInt0) X(m_Mood) X(m_Tension) X(m_ViewportFOV) X(m_iAttachObject) X(m_PhysWidth)              \
	X(m_PhysHeight) X(m_SpeedForward) X(m_SpeedSideways) X(m_SpeedUp) X(m_SpeedJump) X(m_ReservedInt16)      \
	X(m_iPlayer) X(m_TargetIndicatorOffset) X(m_Name) X(m_BackPlane) X(m_ShakeSpeed) X(m_ShakeMagnitude)     \
	X(m_ShakeDuration) X(m_ShakeStart) X(m_CharFlags) X(m_RenderFirstOnly) X(m_ControlByte) X(m_Model)       \
	X(m_FPModel) X(m_GroundMaterial) X(m_CameraFOV) X(m_pRPGObjectRef) X(m_pCameraRef) X(m_pSelfRef)         \
	X(m_pCharacterRef) X(m_pWorldRef) X(m_TeleportTick) X(m_InputTimeout) X(m_ExtraState) X(m_iInputStealer) \
	X(m_HeadcapActive) X(m_HeadcapPosition) X(m_HeadcapVelocity)

// Pack, unpack and full-mask requests step through the variable table; a copy has its own branch
// because item models and local references need different treatment.
void CWO_Character_ClientData::AutoVar_Serialize(int _Op, int32 _Mask, void* _pArg, CMapData* _pMapData)
{
	switch (_Op)
	{
	case AUTOVAR_OP_PACK:
	case AUTOVAR_OP_UNPACK:
	case AUTOVAR_OP_FULLMASK:
#define CHAR_STEP(Name) Name.AutoVar_Step(_Op, _Mask, _pArg, _pMapData, nullptr);
		// The order of the table is the wire format. Moving, adding or removing an entry changes
		// the bytes for both sides, so sender and receiver must share the same table.
		CHAR_CLIENTDATA_VARS(CHAR_STEP)
#undef CHAR_STEP
		break;
	case AUTOVAR_OP_COPY:
	{
		// For this operation the untyped argument must point to a CWO_Character_ClientData; the
		// cast does not check it. Null or this object itself changes nothing.
		const CWO_Character_ClientData* pSrc = static_cast<const CWO_Character_ClientData*>(_pArg);
		if (!pSrc || pSrc == this)
			return;
		// The item models copy their instances by their own rules; the references stay
		// this side's own.
#define CHAR_COPY(Name) Name.AutoVar_Step(_Op, _Mask, _pArg, _pMapData, &pSrc->Name);
		// Written out by hand instead of using the table, because two item models and five
		// references are handled separately. A variable added to the table must be added here as
		// well, or copies in the process miss it.
		CHAR_COPY(m_UseInfoText) CHAR_COPY(m_UseInfoFlags) CHAR_COPY(m_RailCameraRequest) CHAR_COPY(m_RailCameraPercent)
		CHAR_COPY(m_ReservedDir0) CHAR_COPY(m_ReservedDir1) CHAR_COPY(m_iTarget) CHAR_COPY(m_iTargetIndicator)
		CHAR_COPY(m_ReservedByte0) CHAR_COPY(m_SelectedWeapon) CHAR_COPY(m_PickupPending) CHAR_COPY(m_Health)
		CHAR_COPY(m_TargetHealth) CHAR_COPY(m_Stamina) CHAR_COPY(m_iPOIObject) CHAR_COPY(m_POIBlend)
		CHAR_COPY(m_POIPosition) CHAR_COPY(m_SpawnTick) CHAR_COPY(m_CountdownEnd) CHAR_COPY(m_CountdownDuration)
		CHAR_COPY(m_ItemModelMask)
		m_Item0_Model.Edit().Copy(pSrc->m_Item0_Model.Get());
		CHAR_COPY(m_Item0_Flags)
		m_Item1_Model.Edit().Copy(pSrc->m_Item1_Model.Get());
		CHAR_COPY(m_Item1_Flags) CHAR_COPY(m_iCutsceneCamera) CHAR_COPY(m_Fade) CHAR_COPY(m_ReservedInt0)
		CHAR_COPY(m_Mood) CHAR_COPY(m_Tension) CHAR_COPY(m_ViewportFOV) CHAR_COPY(m_iAttachObject)
		CHAR_COPY(m_PhysWidth) CHAR_COPY(m_PhysHeight) CHAR_COPY(m_SpeedForward) CHAR_COPY(m_SpeedSideways)
		CHAR_COPY(m_SpeedUp) CHAR_COPY(m_SpeedJump) CHAR_COPY(m_ReservedInt16) CHAR_COPY(m_iPlayer)
		CHAR_COPY(m_TargetIndicatorOffset) CHAR_COPY(m_Name) CHAR_COPY(m_BackPlane) CHAR_COPY(m_ShakeSpeed)
		CHAR_COPY(m_ShakeMagnitude) CHAR_COPY(m_ShakeDuration) CHAR_COPY(m_ShakeStart) CHAR_COPY(m_CharFlags)
		CHAR_COPY(m_RenderFirstOnly) CHAR_COPY(m_ControlByte) CHAR_COPY(m_Model) CHAR_COPY(m_FPModel)
		CHAR_COPY(m_GroundMaterial) CHAR_COPY(m_CameraFOV)
		CHAR_COPY(m_TeleportTick) CHAR_COPY(m_InputTimeout) CHAR_COPY(m_ExtraState) CHAR_COPY(m_iInputStealer)
		CHAR_COPY(m_HeadcapActive) CHAR_COPY(m_HeadcapPosition) CHAR_COPY(m_HeadcapVelocity)
#undef CHAR_COPY
		// A copy in the same process may use the source's references; its own camera
		// and self references point at itself.
		m_pRPGObjectRef.Edit() = pSrc->m_pRPGObjectRef.Get();
		m_pCharacterRef.Edit() = pSrc->m_pCharacterRef.Get();
		m_pWorldRef.Edit() = pSrc->m_pWorldRef.Get();
		// Copying the source's pointer would tie this object to the source's lifetime. Only the
		// fact that it was bound is carried over: bound gives this object, unbound gives null.
		m_pSelfRef.Edit().m_p = pSrc->m_pSelfRef.Get().m_p ? this : nullptr;
		// Same rule as the self reference: it leads to this object's camera, whose contents
		// CopyWorkingState copies.
		m_pCameraRef.Edit().m_p = pSrc->m_pCameraRef.Get().m_p ? &m_Camera : nullptr;
		break;
	}
	default:
		break;
	}
}

// The class checks come first, so a refused source throws before anything is written. After them
// the base fields, graph, clock, replicated variables and working state are copied in turn.
void CWO_Character_ClientData::Copy(const CWO_Player_ClientData& _Source)
{
	const CWO_Character_ClientData* pSrc = dynamic_cast<const CWO_Character_ClientData*>(&_Source);
	if (!pSrc)
		ThrowError_static("Copy", "Object was not of class CWO_Character_ClientData.");
	if (!dynamic_cast<const CWO_Clientdata_Character_AnimGraph*>(pSrc))
		ThrowError_static("Copy", "Object was not of class CWO_ClientData_Character_AnimGraph.");
	// More than a shortcut: CopyWorkingState clears the target path before reading the source's,
	// so copying an object onto itself would lose the path.
	if (pSrc == this)
		return;
	CWO_Player_ClientData::Copy(_Source);

	AG_CopyLayer(*pSrc);
	m_AnimGraph.CopyFrom(pSrc->m_AnimGraph);
	// Callbacks from the copied graph must arrive here and not at the source.
	m_AnimGraph.m_pInterface = this;
	m_TimeScale = pSrc->m_TimeScale;
	// The const_cast only fits the shared void* parameter; the copy branch reads the source
	// through a const pointer.
	AutoVar_Serialize(AUTOVAR_OP_COPY, 0, const_cast<CWO_Character_ClientData*>(pSrc), nullptr);
	for (int i = 0; i < 3; i++)
	{
		m_lspModelInstances0[i] = pSrc->m_lspModelInstances0[i];
		m_lspModelInstances1[i] = pSrc->m_lspModelInstances1[i];
	}
	CopyWorkingState(*pSrc);
}

// Copies field by field, so a new working field has to be listed here to reach the copy. The
// skeleton cache, head look, speech voice and status-bar fields are not assigned in this list.
void CWO_Character_ClientData::CopyWorkingState(const CWO_Character_ClientData& _o)
{
	for (int i = 0; i < 4; i++)
		m_LookBytes[i] = _o.m_LookBytes[i];
	m_LookByte = _o.m_LookByte;
	m_AimBytes[0] = _o.m_AimBytes[0];
	m_AimBytes[1] = _o.m_AimBytes[1];
	for (int i = 0; i < 3; i++)
		m_AimLimits[i] = _o.m_AimLimits[i];
	m_AimScale[0] = _o.m_AimScale[0];
	m_AimScale[1] = _o.m_AimScale[1];
	m_ClientEffectTime = _o.m_ClientEffectTime;
	m_ClientEffectTime2 = _o.m_ClientEffectTime2;
	m_ClientEffectValue0 = _o.m_ClientEffectValue0;
	m_ClientEffectValue1 = _o.m_ClientEffectValue1;
	m_ClientEffectInt = _o.m_ClientEffectInt;
	m_iMoveSelection = _o.m_iMoveSelection;
	m_IdleTicks = _o.m_IdleTicks;
	m_pPhysEventCollision = _o.m_pPhysEventCollision;
	m_LastTargetCycleTime = _o.m_LastTargetCycleTime;
	m_iCurTarget = _o.m_iCurTarget;
	m_iCandidateTarget = _o.m_iCandidateTarget;
	m_TargetLock = _o.m_TargetLock;
	m_TargetTimer = _o.m_TargetTimer;
	m_TargetSwitchTimer = _o.m_TargetSwitchTimer;
	m_WorldVelocity = _o.m_WorldVelocity;
	m_MoveDir = _o.m_MoveDir;
	m_MoveDirSpeed = _o.m_MoveDirSpeed;
	m_MoveDirHeading = _o.m_MoveDirHeading;
	m_MoveVector = _o.m_MoveVector;
	m_ControlMove = _o.m_ControlMove;
	m_ControlVec = _o.m_ControlVec;
	m_MoveLook = _o.m_MoveLook;
	m_FPLook = _o.m_FPLook;
	m_ResetPitch = _o.m_ResetPitch;
	m_bStoredFrame = _o.m_bStoredFrame;
	m_StoredFrame = _o.m_StoredFrame;
	m_TickFraction = _o.m_TickFraction;
	m_PressBits = _o.m_PressBits;
	m_LastPressBits = _o.m_LastPressBits;
	m_ControlInt0 = _o.m_ControlInt0;
	m_ControlByte0 = _o.m_ControlByte0;
	m_ControlInt1 = _o.m_ControlInt1;
	for (int i = 0; i < 3; i++)
		m_ControlInts[i] = _o.m_ControlInts[i];
	// Copies the whole word, including the upper half that Clear leaves alone.
	m_Airborne = _o.m_Airborne;
	m_ControlInt2 = _o.m_ControlInt2;
	m_AnimRotVelocity = _o.m_AnimRotVelocity;
	m_TeleportPos = _o.m_TeleportPos;
	m_TTTCRate = _o.m_TTTCRate;
	m_PredictCountdown0 = _o.m_PredictCountdown0;
	m_PredictCountdown1 = _o.m_PredictCountdown1;
	m_CutsceneRootMove = _o.m_CutsceneRootMove;
	m_CutsceneRootRot = _o.m_CutsceneRootRot;
	m_StepOffset[0] = _o.m_StepOffset[0];
	m_StepOffset[1] = _o.m_StepOffset[1];
	// The context exists only while a movement event runs on the source, so the copy starts
	// without one.
	m_pPhysMoveContext = nullptr;
	m_Camera = _o.m_Camera;
	m_CameraTrace = _o.m_CameraTrace;
	// The path list is the copy's own.
	m_lTargetPath.Clear();
	// The list was emptied first because Add appends; the entries keep the source's order.
	for (int i = 0; i < _o.m_lTargetPath.Len(); i++)
		m_lTargetPath.Add(_o.m_lTargetPath[i]);
	// Only the flags of the camera points are taken; the rest of each point is left as it is here.
	for (int i = 0; i < NUMCAMERAPOINTS; i++)
		m_CameraPoints[i].m_Flags = _o.m_CameraPoints[i].m_Flags;
	m_FadeTarget = _o.m_FadeTarget;
	m_FadeLength = _o.m_FadeLength;
	m_FadeTicksLeft = _o.m_FadeTicksLeft;
	m_FadeRequest = _o.m_FadeRequest;
	m_FadeRequestTick = _o.m_FadeRequestTick;
	m_FadeBack = _o.m_FadeBack;
	m_FightWidth = _o.m_FightWidth;
	m_KnockedWidth = _o.m_KnockedWidth;
	m_BowWidth = _o.m_BowWidth;
	m_ExploreWidth = _o.m_ExploreWidth;
	m_MeleeBBWidth = _o.m_MeleeBBWidth;
	m_bUseMeleeBB = _o.m_bUseMeleeBB;
	m_MeleeBBTopJoint = _o.m_MeleeBBTopJoint;
	m_MeleeBBExtraHeight = _o.m_MeleeBBExtraHeight;
	m_CreationTick = _o.m_CreationTick;
	m_LandingImpact = _o.m_LandingImpact;
	m_PickupCountdown = _o.m_PickupCountdown;
	Target_Copy(_o);
	Items_Copy(_o);
	// The water ring and its timer go with the copy.
	m_WaterEffects = _o.m_WaterEffects;
	m_WaterTimer = _o.m_WaterTimer;
}

// The copy hangs on m_spNext of the object, so the first call creates it and later calls return
// the same one.
CWObject_Client* CWO_Character_ClientData::CreateClientObject(CWObject_Client* _pObj, CWorld_PhysState* _pWorld)
{
	static const char* const pFunc = "CWO_Character_ClientData::CreateClientObject";
	if (!_pObj)
		ThrowError_static(pFunc, "NULL client-data.");
	if (!_pObj->m_spNext)
	{
		TPtr<CWObject_Client> spCopy = new CWObject_Client;
		if (!spCopy)
			ThrowError_static(pFunc, "Could not allocate copy.");
		_pObj->LinkAfter(spCopy);
		CWObject_Character::InitClientObjects(spCopy, _pWorld);
		// Both objects are checked because CopyClientObject needs client data at each end to carry
		// the character state over.
		if (!CWObject_Character::GetClientData(_pObj) || !CWObject_Character::GetClientData(spCopy.Get()))
		{
			// Unlinked before the throw; otherwise the next call would find m_spNext set and
			// return the unfinished copy.
			spCopy->Unlink();
			ThrowError_static(pFunc, "NULL client-data.");
		}
	}
	if (!_pObj->m_spNext)
		ThrowError_static(pFunc, "Internal error.");
	return _pObj->m_spNext;
}

// Copies the core data and client-object slots even when the source has no character client data;
// in that case the destination's own client data is left untouched.
void CWO_Character_ClientData::CopyClientObject(CWObject_Client* _pSource, CWObject_Client* _pDest)
{
	if (!_pSource || !_pDest || _pSource == _pDest)
		return;
	// The core's assignment leaves the client-object slots alone.
	static_cast<CWObject_CoreData&>(*_pDest) = static_cast<const CWObject_CoreData&>(*_pSource);
	// Starts at slot 1 because slot 0 holds the client data. Each object needs its own, so that
	// slot is copied by content further down.
	for (int i = 1; i < CWObject_CoreData::NUMCLIENTOBJ; i++)
		_pDest->m_lspClientObj[i] = _pSource->m_lspClientObj[i];
	CWO_Character_ClientData* pSrcCD = CWObject_Character::GetClientData(_pSource);
	CWO_Character_ClientData* pDestCD = CWObject_Character::GetClientData(_pDest);
	// A destination without client data gets a new one, read back through GetClientData so that
	// both paths use the same lookup.
	if (pSrcCD && !pDestCD)
	{
		_pDest->m_lspClientObj[0] = new CWO_Character_ClientData;
		pDestCD = CWObject_Character::GetClientData(_pDest);
	}
	if (pSrcCD && pDestCD)
	{
		pDestCD->Copy(*pSrcCD);
		// Copy does not touch the prediction fields, so old values would survive it. Bit 0 is
		// cleared and the other bits stay: 3 becomes 2.
		pDestCD->m_PredictFlags &= ~1u;
		pDestCD->m_PredictFrame = -1;
	}
}

// Starts a fade from the first two graph parameters, level and length in ticks. If either value is
// unusable, neither is stored and a running fade goes on.
void CWO_Character_ClientData::SetFade(const CXRAG_ICallbackParams* _pParams)
{
	if (!_pParams || _pParams->GetNum() < 2)
		return;
	// Both numbers are checked before conversion, since turning an out-of-range float into an
	// integer is undefined in C++. The upper limit 2147483520 is the largest float below 2^31;
	// 2147483647 itself would round up to a value that does not fit.
	const fp32 Level = _pParams->Get(0), Length = _pParams->Get(1);
	// Values from a graph: a number that does not fit leaves the fade as it is.
	if (!std::isfinite(Level) || !std::isfinite(Length) || Level < -2147483648.0f || Level > 2147483520.0f ||
		Length < 0.0f || Length > 255.0f)
		return;
	// Conversion cuts off the fraction: level 200.7 and length 20.9 become 200 and 20.
	m_FadeTarget = int32(Level);
	m_FadeLength = uint8(Length);
	// A new fade restarts the countdown at its full length, even while an older one is running.
	m_FadeTicksLeft = m_FadeLength;
}

// The self and camera references point into this object and are valid only while it lives. A
// changed reference marks group 0x8000 like any other variable, though the wire then carries only
// zeros for it.
void CWO_Character_ClientData::BindLocalRefs(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld)
{
	m_pSelfRef = CAutoVar_LocalRef(this);
	m_pCharacterRef = CAutoVar_LocalRef(_pChar);
	m_pCameraRef = CAutoVar_LocalRef(&m_Camera);
	m_pWorldRef = CAutoVar_LocalRef(_pWorld);
}

// Answers as a float, 1 or 0, from m_iPlayer alone; context and parameters are ignored.
fp32 CWO_Character_ClientData::IsNotPlayer(const CWAGI_Context*, const CXRAG_ICallbackParams*)
{
	return (m_iPlayer == -1) ? 1.0f : 0.0f;
}

void CWO_Character_ClientData::AG_Setup(CWorld_PhysState* _pWorld)
{
	// Server and client register the same tables.
	(void)(_pWorld && _pWorld->IsServer());
	RegisterCallbacks();
	m_AnimGraph.m_pInterface = this;
}

// Nothing replicated is written until the character has answered, so a failed request leaves the
// previous head-cap state in place.
bool CWO_Character_ClientData::LaunchHeadcap(const CWAGI_Context* _pContext)
{
	if (!_pContext || !_pContext->m_pObj || !_pContext->m_pWPhysState)
		return false;
	CMat4Dfp32 Joint;
	Joint.Unit();
	CWObject_Message Msg(OBJMSG_CHAR_GETTRANSFORMEDJOINTMATRIX, HEADCAP_JOINT);
	// The message points at the local matrix, which the receiver fills in; it is read only after
	// the send returns true.
	Msg.m_pData = &Joint;
	Msg.m_DataSize = int32(sizeof(Joint));
	if (!_pContext->m_pWPhysState->Phys_Message_SendToObject(Msg, _pContext->m_pObj->m_iObject))
		return false;
	const CVec3Dfp32 X = Joint.GetRow(0), Z = Joint.GetRow(2), P = Joint.GetRow(3);
	// A blend of 30% X and 70% Z, not normalised, times 20. With X = (1,0,0) and Z = (0,0,1) this
	// is (0.3,0,0.7) x 20 = (6,0,14), a speed of about 15.2.
	const CVec3Dfp32 Velocity = (X + (Z - X) * 0.7f) * 20.0f;
	m_HeadcapVelocity = Velocity;
	// Starts one whole velocity behind the joint, so position plus velocity is the joint itself.
	// With the velocity above and a joint at (0,0,60), the start is (-6,0,46).
	m_HeadcapPosition = P - Velocity;
	// Shares group 0x1000 with position and velocity, so the three travel in the same update.
	m_HeadcapActive = uint8(1);
	return true;
}

// The context's object decides whether the character is dead, with the owner as fallback; if
// neither exists, that test is skipped and the graph alone decides.
bool CWO_Character_ClientData::IsInFirstPersonMode(const CWAGI_Context* _pContext)
{
	CWObject_CoreData* pObj = (_pContext && _pContext->m_pObj) ? _pContext->m_pObj : m_pObj;
	if (m_iPlayer.Get() == -1 || (pObj && (pObj->m_ClientFlags & CWObject_Character::CLIENTFLAGS_DEAD)))
		return false;
	const CWAGI_Context Context = _pContext ? *_pContext : CWAGI_Context();
	// The default of 0 means that a state without constant 12 does not count as first person. A
	// missing context was replaced by an empty one above, so the graph always receives a valid
	// reference.
	return m_AnimGraph.GetTokenStateConstantValueDef(Context, 0, 12, int32(0)) == 1;
}
