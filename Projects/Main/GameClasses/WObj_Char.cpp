/*
 * Gives a character its basic services: role tests, typed access to its client objects, the packed
 * control word, spatial queries, console commands and spring smoothing. The role tests and several
 * queries start from GetClientData, which reads slot 0 of m_lspClientObj, so InitClientObjects has
 * to fill the slots first; until then they give neutral answers such as false or null.
 * Char_ConExecuteCommand builds its line with Char_QuoteConsoleText and hands it to
 * Char_ConExecute. The numeric helpers at the end use no character state.
 */
#include "WObj_Char.h"

#include "Misc/MConsole.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Server/WServer.h"
#include "WAGI_Packed.h"
#include "WObj_AI/AICore.h"
#include "WObj_CharClientData.h"
#include "Wrpg/WRPGUtil.h"
#include "WMapData.h"
#include "XRAnimState.h"
#include "XRModel.h"
#include "XRSkeleton.h"

#include <cctype>
#include <string>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Character, CWObject_Player);

CWObject_Character::CWObject_Character()
	: m_SpawnDuration(0), m_SpawnAnim(-1), m_SpawnSound(0), m_TauntSound(0), m_TauntDelayMin(3.0f),
	  m_TauntDelayMax(15.0f), m_TauntTimer(0.0f), m_NextTauntDelay(0.0f), m_bDisplayDamage(0), m_bPickupAnim(0),
	  m_FadeInDuration(0), m_bHideWhenDead(0), m_bDivineBoltTarget(1), m_iPendingItem(0), m_PendingItemCountdown(0),
	  m_POIHold(0), m_LastPOISearch(0), m_ActivationFrameTick(-1), m_ActivationFrameKey(0), m_ActivationFrameByteKey(0),
	  m_pDialogue(nullptr), m_pDialogueNode(nullptr), m_nDialogueOptions(0), m_iDialogueSpeaker(-1), m_StateFlags(0),
	  m_iMountTrigger(0), m_PendingCutsceneSkip(-1), m_PendingCutsceneStart(-1), m_iPendingCutscene(-1),
	  m_LastUseInfoTick(-1), m_iUseTargetItem(-1), m_UseTargetValue(0), m_iUseTargetObject(0), m_DamageBlink(0),
	  m_IdleCountdown(0), m_bMovementDebug(0), m_DeathSeqState(0), m_DeathSeqTime(0.0f), m_TestSearch(0), m_bImmune(0),
	  m_DamageToleranceMask(0), m_DamageToleranceFactor(1.0f), m_bAIControl(0), m_bAIControlChanged(0),
	  m_bNoGravity(0), m_HitMaterial(0), m_KnockedOnGroundPercent(0.0f), m_KnockedOnKneePercent(0.0f),
	  m_KneeRecoverPercent(20.0f), m_bKneeRecovered(0), m_ManaGift(20), m_DeathDialogue(29), m_HurtDialogue(-1),
	  m_OrderMask(0), m_iController(0), m_bCountedEnemy(0), m_bRPGWindow(0), m_bBowMode(0)
{
	m_ActivationFrame.Unit();
	for (int i = 0; i < 10; i++)
		m_liDialogueOptions[i] = 0;
	m_lItemModelUpdateTick[0] = m_lItemModelUpdateTick[1] = 0;
}

CWObject_Character::~CWObject_Character()
{
	// The AI goes first: it may still look at the character while it is released.
	m_spAI = nullptr;
}

// ---------------------------------------------------------------------------------
// Roles
// ---------------------------------------------------------------------------------
bool CWObject_Character::IsPlayer()
{
	MRTC_ProfileScope Scope("CWObject_Character::IsPlayer", "CHARACTER");
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer)
		return false;
	return m_pWServer->Player_Get(pCD->m_iPlayer) != nullptr;
}

// Not the opposite of IsPlayer: a character whose player exists but has no client
// (Player_GetClient below 0) satisfies both, and one without a player is a bot too. Without client
// data or a server both answer false.
bool CWObject_Character::IsBot()
{
	MRTC_ProfileScope Scope("CWObject_Character::IsBot", "CHARACTER");
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer)
		return false;
	const int iPlayer = pCD->m_iPlayer;
	return !(m_pWServer->Player_Get(iPlayer) && m_pWServer->Player_GetClient(iPlayer) >= 0);
}

bool CWObject_Character::IsPlayerObject(const CWObject_CoreData* _pObj)
{
	return _pObj && (_pObj->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER);
}

CWObject_Character* CWObject_Character::IsCharacter(CWObject* _pObj)
{
	MRTC_ProfileScope Scope("CWObject_Character::IsCharacter", "CHARACTER");
	if (!_pObj || !(_pObj->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_CHARACTER))
		return nullptr;
	return dynamic_cast<CWObject_Character*>(_pObj);
}

CWObject_Character* CWObject_Character::IsCharacter(CWorld_Server* _pWServer, int _iObj)
{
	return _pWServer ? IsCharacter(_pWServer->Object_Get(_iObj)) : nullptr;
}

// ---------------------------------------------------------------------------------
// Checked casts
// ---------------------------------------------------------------------------------
namespace
{
// An empty reference is an ordinary case and gives null quietly; an object of another type is
// reported as well.
template <class T>
T* SafeCast(CReferenceCount* _pRef)
{
	if (!_pRef)
		return nullptr;
	T* p = dynamic_cast<T*>(_pRef);
	if (!p)
		MRTC_AssertReport("Invalid safe_cast");
	return p;
}
} // namespace

CWO_Character_ClientData* CWObject_Character::GetClientData(const TPtr<CReferenceCount>& _spRef)
{
	return SafeCast<CWO_Character_ClientData>(_spRef.Get());
}

CWO_Character_ClientData* CWObject_Character::GetClientData(const CWObject_CoreData* _pObj)
{
	return _pObj ? GetClientData(_pObj->m_lspClientObj[0]) : nullptr;
}

CWAGI* CWObject_Character::RPGChar_GetAnimGraph()
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	return pCD ? pCD->GetAGI() : nullptr;
}

CFixedTime CWObject_Character::RPGChar_GetScaledTime()
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	return pCD ? pCD->GetCurrentScaledTime() : CFixedTime();
}

fp32 CWObject_Character::RPGChar_GetTimeStep()
{
	return m_pWServer ? m_pWServer->GetGameTickTime() : 0.0f;
}

CXR_SkeletonInstance* CWObject_Character::GetSkeletonInstance(const TPtr<CReferenceCount>& _spRef)
{
	return SafeCast<CXR_SkeletonInstance>(_spRef.Get());
}

CXR_SkeletonInstance* CWObject_Character::GetSkeletonInstance(const CWObject_CoreData* _pObj)
{
	return _pObj ? GetSkeletonInstance(_pObj->m_lspClientObj[1]) : nullptr;
}

CWAGI_Packed* CWObject_Character::GetPackedAnimGraph(const TPtr<CReferenceCount>& _spRef)
{
	return SafeCast<CWAGI_Packed>(_spRef.Get());
}

CWAGI_Packed* CWObject_Character::GetPackedAnimGraph(const CWObject_CoreData* _pObj)
{
	return _pObj ? GetPackedAnimGraph(_pObj->m_lspClientObj[2]) : nullptr;
}

// Fills whichever of the three slots are empty: 0 client data, 1 skeleton instance, 2 packed
// animation graph. Filled slots are kept, so a repeated call replaces nothing and a call after a
// partial failure tries the missing ones again.
bool CWObject_Character::InitClientObjects(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld)
{
	if (!_pObj)
		return false;
	if (!_pObj->m_lspClientObj[0])
	{
		TPtr<CWO_Character_ClientData> spCD = new CWO_Character_ClientData;
		// The record is cleared, bound and given its animation graph before it enters slot 0, so
		// GetClientData on this object still gives null during these calls.
		spCD->Clear(_pObj);
		if (_pWorld && _pWorld->IsServer())
			spCD->BindLocalRefs(_pObj, _pWorld);
		spCD->AG_Setup(_pWorld);
		_pObj->m_lspClientObj[0] = spCD.Get();
	}
	if (!_pObj->m_lspClientObj[1])
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_SkeletonInstance");
		// Stored only after the type check, so a failed creation leaves the slot empty and the
		// final test returns false.
		if (dynamic_cast<CXR_SkeletonInstance*>(spObj.Get()))
			_pObj->m_lspClientObj[1] = spObj;
	}
	if (!_pObj->m_lspClientObj[2])
		_pObj->m_lspClientObj[2] = new CWAGI_Packed;
	return GetClientData(_pObj) && GetSkeletonInstance(_pObj);
}

// ---------------------------------------------------------------------------------
// The control word
// ---------------------------------------------------------------------------------
void CWObject_Character::SetControlWord(int32 _Word)
{
	// Writing the same word again leaves the dirty mask alone.
	if (m_Data[DATA_CONTROL] != _Word)
	{
		m_Data[DATA_CONTROL] = _Word;
		m_DirtyMask |= CWO_DIRTYMASK_DATA;
	}
}

void CWObject_Character::SetTickOffset(int _Offset)
{
	// Bits 0-7 hold the tick offset, 8-11 the control mode and 12-15 the physics type; each setter
	// clears its own field and keeps the rest. An offset of -1 is stored as 0xFF.
	SetControlWord((m_Data[DATA_CONTROL] & ~0xFF) | (_Offset & 0xFF));
}

void CWObject_Character::SetControlMode(int _Mode)
{
	// Mode 2 turns 0x3105 into 0x3205. The mask keeps a mode above 15 from spilling into the
	// physics type: 17 is stored as 1.
	SetControlWord((m_Data[DATA_CONTROL] & ~0xF00) | ((_Mode & 0xF) << 8));
}

void CWObject_Character::SetPhysType(int _Type)
{
	SetControlWord((m_Data[DATA_CONTROL] & ~0xF000) | ((_Type & 0xF) << 12));
}

// ---------------------------------------------------------------------------------
// Virtual operations
// ---------------------------------------------------------------------------------
void CWObject_Character::OnDestroy()
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	// The AI gives back what it holds of the world's shared AI state and leaves the
	// world's list of AIs.
	if (m_spAI)
		m_spAI->OnDeath(true);
	// A destroyed enemy no longer counts, whichever road removed it.
	Char_CountEnemyOut();
	CWObject_Player::OnDestroy();
	if (pCD && IsPlayerObject(this) && pCD->m_pCameraRef.Get().m_p)
	{
		pCD->m_pCameraRef = CAutoVar_LocalRef();
		pCD->m_AutoVar_DirtyMask |= CLIENTDATA_DIRTY_CAMERA;
	}
}

int CWObject_Character::Phys_GetPoints(CVec3Dfp32* _pPoints, int _Capacity)
{
	if (!_pPoints || _Capacity < 1)
		return 0;
	_pPoints[0] = m_LinkedPos.GetRow(3) + CVec3Dfp32(0.0f, 0.0f, 8.0f);
	return 1;
}

CStr CWObject_Character::GetDump(CMapData* _pMapData, int _Flags)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	return CStr("%s, Player %d, PhysType %d", CWObject_Player::GetDump(_pMapData, _Flags).Str(),
		pCD ? int(pCD->m_iPlayer) : -1, GetPhysType());
}

// ---------------------------------------------------------------------------------
// Queries and orders
// ---------------------------------------------------------------------------------
CVec3Dfp32& CWObject_Character::GetCharacterCenter(CVec3Dfp32& _Out, CWObject_CoreData* _pChar,
	CWorld_Server* _pWServer, bool _bUseSkeleton, fp32 _HeightFactor, int _iJoint)
{
	// Takes the joint's centre when the skeleton is asked for and can supply it, otherwise a point
	// on the vertical axis of the bounding box. A null character gives the origin.
	_Out = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	if (!_pChar)
		return _Out;
	fp32 f = _HeightFactor;
	if (_bUseSkeleton && _pWServer)
	{
		CXR_AnimStateRec AnimState;
		CMapData* pMapData = _pWServer->GetMapData();
		CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(_pChar->m_iModel[0]) : nullptr;
		CXR_Skeleton* pSkel = pModel ? pModel->GetSkeleton() : nullptr;
		if (pSkel && RPG_GetAnimState(_pWServer, _pChar->m_iObject, AnimState) && AnimState.m_pSkeletonInst)
		{
			const CXR_SkeletonInstance* pInst = AnimState.m_pSkeletonInst;
			// The joint has to exist in both the skeleton, which gives its local centre, and the
			// instance, which gives its transform.
			if (_iJoint >= 0 && _iJoint < pSkel->m_lNodes.Len() && _iJoint < pInst->m_nBoneTransform &&
				pInst->m_pBoneTransform)
			{
				pSkel->m_lNodes[_iJoint].m_LocalCenter.MultiplyMatrix(pInst->m_pBoneTransform[_iJoint], _Out);
				return _Out;
			}
		}
		// The height factor is dropped when the skeleton was asked for but could not answer, which
		// gives the middle of the box.
		f = 0.0f;
	}
	const CBox3Dfp32& Box = _pChar->m_PhysAbsBoundBox;
	_Out.k[0] = (Box.m_Min.k[0] + Box.m_Max.k[0]) * 0.5f;
	_Out.k[1] = (Box.m_Min.k[1] + Box.m_Max.k[1]) * 0.5f;
	// The factor counts box heights from the middle: for a box from 0 to 72, a factor of 0 gives
	// 36 + 5 = 41, 0.5 gives 77 and -0.5 gives 5.
	_Out.k[2] = Box.m_Min.k[2] + (Box.m_Max.k[2] - Box.m_Min.k[2]) * (f + 0.5f) + 5.0f;
	return _Out;
}

bool CWObject_Character::IsValidPointOfInterest(CWObject_CoreData* _pChar, const CVec3Dfp32& _Point,
	CVec3Dfp32& _Dir, fp32& _Distance)
{
	// Once past the client data test, _Dir and _Distance hold the direction and distance from the
	// eye even when the point is refused.
	_Dir = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	_Distance = 0.0f;
	CWO_Character_ClientData* pCD = GetClientData(_pChar);
	if (!pCD)
		return false;
	const CVec3Dfp32 Eye = _pChar->m_LinkedPos.GetRow(3) + CVec3Dfp32(0.0f, 0.0f, 2.0f * fp32(pCD->m_PhysHeight));
	CVec3Dfp32 d = _Point - Eye;
	_Distance = d.Length();
	// A point exactly at the eye keeps a zero direction instead of dividing by zero; Forward is
	// then 0 and the point is refused.
	if (_Distance > 0.0f)
		d = d * (1.0f / _Distance);
	_Dir = d;

	// The forward axis seen from above. Looking straight up or down leaves no heading
	// to judge the point against, so no point is of interest then.
	CVec3Dfp32 h = _pChar->m_LinkedPos.GetRow(0);
	h.k[2] = 0.0f;
	const fp32 hLen = h.Length();
	if (!(hLen > 0.0f))
		return false;
	h = h * (1.0f / hLen);

	// Both vectors have unit length, so this is the cosine of the angle between the level heading
	// and the point; below 0.001 the point lies beside or behind.
	const fp32 Forward = h.k[0] * d.k[0] + h.k[1] * d.k[1] + h.k[2] * d.k[2];
	if (Forward < 0.001f)
		return false;
	// Refuses points almost overhead: a direction with Forward 0.05 and height 0.99 fails, while
	// the same one pointing down passes.
	if (Forward < 0.1f && d.k[2] > 0.9f)
		return false;
	if (pCD->m_iPlayer != -1 && _Distance > 320.0f)
		return false;
	return true;
}

void CWObject_Character::GiveOrder(int _Order)
{
	if (!m_pWServer)
		return;
	for (int i = 0; i < m_liFollowers.Len(); i++)
	{
		CWObject_Character* pFollower = IsCharacter(m_pWServer, m_liFollowers[i]);
		if (!pFollower)
			continue;
		// Orders add up as bits until order 0 clears them: order 1 sets bit 0, order 3 sets 0x4,
		// order 32 sets bit 31. Other numbers are ignored, which also keeps the shift within the
		// 32 bits where it is defined.
		if (_Order == 0)
			pFollower->m_OrderMask = 0;
		else if (_Order >= 1 && _Order <= 32)
			pFollower->m_OrderMask |= uint32(1) << (_Order - 1);
	}
}

void CWObject_Character::Char_UpdateServerWindow()
{
	MRTC_ProfileScope Scope("CWObject_Character::Char_UpdateServerWindow", "Character");
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer)
		return;
	const int iGame = m_pWServer->Object_FindGameControl();
	if (iGame >= 0)
		m_pWServer->Message_SendToObject(
			CWObject_Message(OBJMSG_GAME_UPDATESERVERWINDOW, pCD->m_iPlayer, 0, int16(m_iObject)), iGame);
}

// ---------------------------------------------------------------------------------
// Console
// ---------------------------------------------------------------------------------
CStr CWObject_Character::Char_QuoteConsoleText(const CStr& _Text)
{
	// A string literal of the console's scripts holds at most 255 bytes; a longer one
	// would not compile, and the text would not be shown at all.
	enum
	{
		LITERAL_MAX = 255,
	};
	const char* p = _Text.Str();
	// The cut counts bytes before escaping. 255 quotes grow to 510 bytes plus the two enclosing
	// ones, which the reserve below allows for.
	const int Len = _Text.Len() < LITERAL_MAX ? _Text.Len() : LITERAL_MAX;
	std::string Out;
	Out.reserve(size_t(Len) * 2 + 2);
	Out.push_back('"');
	for (int i = 0; i < Len; i++)
	{
		// Unsigned, so that bytes from 0x80 up do not look negative and turn into blanks like
		// control characters.
		const unsigned char c = static_cast<unsigned char>(p[i]);
		if (c == '"' || c == '\\')
		{
			Out.push_back('\\');
			Out.push_back(char(c));
		}
		else if (c < 0x20 || c == 0x7F)
			Out.push_back(' ');
		else
			Out.push_back(char(c));
	}
	Out.push_back('"');
	return CStr(Out.c_str());
}

// True means that the line compiled and ran without a CCException; it says nothing about what the
// command answered. Compile errors and CCExceptions are written to the console and do not reach
// the caller.
bool CWObject_Character::Char_ConExecute(const CStr& _Line)
{
	TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE");
	if (!spCon || _Line.Len() == 0)
		return false;
	TPtr<CScript> spScript = spCon->CompileScript(_Line, true, true);
	if (!spScript)
	{
		spCon->WriteExceptions();
		return false;
	}
	try
	{
		int32 iInstance = spScript->NewInstance();
		spScript->Execute(iInstance);
	}
	catch (CCException&)
	{
		spCon->WriteExceptions();
		return false;
	}
	return true;
}

bool CWObject_Character::Char_ConExecuteCommand(const char* _pCommand, const CStr* _pArgs, int _nArgs)
{
	if (!_pCommand || !*_pCommand)
		return false;
	// The command name comes from code, never from data; refuse anything but a name so
	// that a caller passing a text here cannot smuggle in a second statement.
	for (const char* p = _pCommand; *p; p++)
	{
		const unsigned char c = static_cast<unsigned char>(*p);
		if (!(std::isalnum(c) || c == '_' || c == '.'))
			return false;
	}
	CStr Line(_pCommand);
	// The command say with the texts a and b becomes: say "a","b". Quoting keeps each argument in
	// one string literal, so a comma inside it does not split it.
	for (int i = 0; i < _nArgs; i++)
		Line = Line + ((i == 0) ? CStr(" ") : CStr(",")) + Char_QuoteConsoleText(_pArgs[i]);
	return Char_ConExecute(Line);
}

int CWObject_Character::Char_CheatsEnabled(CWorld_Server* _pWServer)
{
	CRegistry* pReg = _pWServer ? _pWServer->Registry_GetServer() : nullptr;
	return pReg ? pReg->GetValuei("CHEATS", 0) : 0;
}

// ---------------------------------------------------------------------------------
// Numeric helpers
// ---------------------------------------------------------------------------------
CVec3Dfp32 CWObject_Character::Char_GetAnglesFromDir(const CVec3Dfp32& _Dir)
{
	// Angles are fractions of a full turn. The second component is the pitch, moved into the half
	// turn around 0, so 0.9 becomes -0.1; the third is the heading with its sense reversed, so
	// 0.25 becomes 0.75.
	const fp32 h = M_Sqrt(_Dir.k[0] * _Dir.k[0] + _Dir.k[1] * _Dir.k[1]);
	const fp32 a = CVec2Dfp32(h, _Dir.k[2]).GetAngle();
	const fp32 b = CVec2Dfp32(_Dir.k[0], _Dir.k[1]).GetAngle();
	return CVec3Dfp32(0.0f, (a > 0.5f) ? a - 1.0f : a, 1.0f - b);
}

CVec3Dfp32 CWObject_Character::Char_GetAnglesFromMatrix(const CMat4Dfp32& _Mat)
{
	return Char_GetAnglesFromDir(_Mat.GetRow(0));
}

namespace
{
// Truncation to the spring's fixed point, kept within +-2^29 so that the differences
// and sums below cannot overflow 32 bits; a value that is not a number counts as 0.
int32 SpringFixed(fp32 _x)
{
	const fp32 Limit = 536870912.0f;
	if (!(_x == _x))
		return 0;
	if (_x > Limit)
		return int32(Limit);
	if (_x < -Limit)
		return -int32(Limit);
	return int32(_x);
}
} // namespace

// One step of a critically damped spring: the pull (P - T) * k * k / 4 is matched to the damping k
// * V, so the value closes in on the target without ringing while k is small against 256. Value
// and velocity are truncated to steps of 1/_Scale, and _Scale must not be 0.
void CWObject_Character::Char_SpringStep(fp32& _Value, fp32& _Velocity, fp32 _Target, fp32 _k, int _Scale)
{
	const fp32 Scale = fp32(_Scale);
	const int32 P = SpringFixed(_Value * Scale);
	int32 V = SpringFixed(_Velocity * Scale);
	const int32 T = SpringFixed(_Target * Scale);
	// With scale 512, value and velocity 0, target 1 and k 32, P is 0 and T is 512; the change is
	// 512 * 1024 * 0.25 / 256 = 512, so V becomes 512.
	V = SpringFixed(fp32(V) + fp32(SpringFixed((-(_k * fp32(V)) - fp32(P - T) * _k * _k * 0.25f) / 256.0f)));
	// A step advances by V / 256, so V of 512 adds 2 and the value becomes 2/512. The shift rounds
	// down: V of -1 moves the value by one unit, while 255 does not move it.
	_Value = fp32(P + (V >> 8)) / Scale;
	_Velocity = fp32(V) / Scale;
}

void CWObject_Character::Char_SpringStep(CVec3Dfp32& _Value, CVec3Dfp32& _Velocity, const CVec3Dfp32& _Target, fp32 _k)
{
	// The axes run independently. At scale 512 the 2^29 limit is met at 1048576 units, and values
	// beyond that are clamped.
	for (int i = 0; i < 3; i++)
		Char_SpringStep(_Value.k[i], _Velocity.k[i], _Target.k[i], _k, 512);
}

void CWObject_Character::Char_SpringStep(CVec2Dfp32& _Value, CVec2Dfp32& _Velocity, const CVec2Dfp32& _Target, fp32 _k)
{
	for (int i = 0; i < 2; i++)
		Char_SpringStep(_Value.k[i], _Velocity.k[i], _Target.k[i], _k, 512);
}

void CWObject_Character::Char_SpringStep(CQuatfp32& _Value, CQuatfp32& _Velocity, const CQuatfp32& _Target, fp32 _k)
{
	CQuatfp32 q = _Value;
	// Components are stepped as plain numbers at the finer scale 2048, and the target is used with
	// the sign it has: q and -q are the same rotation but pull different ways.
	for (int i = 0; i < 4; i++)
		Char_SpringStep(q.k[i], _Velocity.k[i], _Target.k[i], _k, 2048);
	// A zero quaternion cannot be normalized; _Value then keeps its old rotation, though _Velocity
	// has already changed.
	if (q.LengthSqr() > 0.0f)
	{
		q.Normalize();
		_Value = q;
	}
}

void CWObject_Character::Char_InterpolateMatrix(const CMat4Dfp32& _A, const CMat4Dfp32& _B, fp32 _t, CMat4Dfp32& _Out)
{
	CQuatfp32 qa, qb, q;
	qa.CreateFromMatrix(_A);
	qb.CreateFromMatrix(_B);
	qa.Lerp(qb, _t, q);
	// _Out must not be _A or _B: it is reset here, before their positions are read below.
	_Out.Unit();
	q.CreateMatrix3x3(_Out);
	CVec3Dfp32 Pos;
	_A.GetRow(3).Lerp(_B.GetRow(3), _t, Pos);
	_Out.SetRow(3, Pos);
	_Out.k[0][3] = _Out.k[1][3] = _Out.k[2][3] = 0.0f;
	_Out.k[3][3] = 1.0f;
}
