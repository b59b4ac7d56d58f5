// The AI controller's senses and its small services: the awareness, sight and hearing
// checks, questions about other agents and objects, the line tests that look for a
// visible point of a target, and distances.
#include "AICore.h"

#include "WObj_Interface_AI.h"
#include "Wrpg/WRPGCore.h"
#include "Wrpg/WRPGInventory.h"

#include "MRTC_CallGraph.h"
#include "Server/WServer.h"
#include "WObjCore.h"
#include "XRCollisionInfo.h"

#include <algorithm>
#include <cmath>

namespace
{
// The marker for "no position", compared exactly; results of the searches below must be tested for
// it before they are used.
const CVec3Dfp32 g_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);

bool IsNoPos(const CVec3Dfp32& _v)
{
	return _v.x == FLT_MAX && _v.y == FLT_MAX && _v.z == FLT_MAX;
}

fp32 SqrDist(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	const CVec3Dfp32 d = _a - _b;
	return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The line tests of the senses: what blocks sound, what blocks sight and shots.
constexpr int TRACE_MASK_HEARING = OBJECT_FLAGS_WORLD;
// Characters have to stop the line as well, because FindLinePoint recognises a visible target by
// being the object that was hit.
constexpr int TRACE_MASK_OBJECTS = OBJECT_FLAGS_PHYSOBJECT | OBJECT_FLAGS_CHARACTER;
constexpr int TRACE_MEDIUM = 3;
// Lines longer than this are never traced.
constexpr fp32 MAX_SQR_LINE = 67108864.0f;
} // namespace

// ---------------------------------------------------------------------------------
// Senses
// ---------------------------------------------------------------------------------
int CAI_Core::CheckAwareness(int _iObject)
{
	// The result is -1 when nothing can be judged, else 3 inside the awareness range or 0 outside;
	// there are no levels between.
	CWObject* pObj = m_pServer ? m_pServer->Object_Get(_iObject) : nullptr;
	if (!m_pCharacter || !pObj)
		return -1;
	const fp32 d = SqrDist(m_pCharacter->m_LinkedPos.GetRow(3), pObj->m_LinkedPos.GetRow(3));
	return (d < m_fAwarenessRange * m_fAwarenessRange) ? 3 : 0;
}

// Gives -1 when it cannot judge, 0 for unseen and 1 to 3 for growing awareness. The cheap distance
// and chance tests come first and CanSee last. Forcing skips only the chance: range, field of view
// and CanSee still apply.
int CAI_Core::CheckSight(int _iObject, fp32 _Visibility, bool _bForce)
{
	if (!m_pCharacter || !m_pServer)
		return -1;
	CWObject* pObj = m_pServer->Object_Get(_iObject);
	CAI_AgentInfo* pInfo = pObj ? m_KB.GetAgentInfo(_iObject) : nullptr;
	if (!pInfo)
		return -1;
	const CVec3Dfp32 ObjPos = pObj->m_LinkedPos.GetRow(3);
	const fp32 d = SqrDist(m_pCharacter->m_LinkedPos.GetRow(3), ObjPos);
	const fp32 S = m_fSightRange;
	if (d >= S * S)
		return 0;
	// Poor visibility shrinks the range: at 0.5 a range of 1000 ends at 500. Within 64 units this
	// limit does not apply.
	if (_Visibility < 1.0f && d >= (_Visibility * S) * (_Visibility * S) && d >= 4096.0f)
		return 0;
	// The chance falls with the squared distance. A sight of 50 gives 500000, so at full
	// visibility and 1000 units away m is 0.5. The product is taken in 64 bits so that a large
	// sight value does not overflow.
	const int64 Sight2 = int64(200) * int64(m_iSight) * int64(m_iSight);
	const fp32 m = (d > 0.0f) ? _Visibility * fp32(Sight2) / d : FLT_MAX;
	// One draw serves all thresholds, so the levels nest. With m at 0.5, a draw below 0.125 gives
	// 3, below 0.25 gives 2, below 0.5 gives 1, and anything else is unseen.
	const fp32 t = fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
	if (t >= m && !_bForce)
		return 0;
	// The bearing is in signed turns from the own heading, and doubling it compares it with the
	// whole width of the view: a field of 0.25 reaches 0.125 turns, or 45 degrees, to each side.
	const fp32 r = HeadingToPosition(GetAimPosition(), ObjPos, 0.5f, GetOwnHeading());
	if (2.0f * std::fabs(r) >= m_fFOV)
		return 0;
	if (!pInfo->CanSee())
		return 0;
	// Within 64 units an agent that passed the tests above is fully seen at once, whatever the
	// draw.
	if (m / 4.0f > t || d < 4096.0f || _bForce)
		return 3;
	return (m / 2.0f > t) ? 2 : 1;
}

// Gives -1 when it cannot judge, else 0 to 3. Level 3 comes only from a forced check, which still
// needs the sound to be in reach.
int CAI_Core::CheckHearing(int _iObject, fp32 _Noise, bool _bForce)
{
	CWObject* pObj = m_pServer ? m_pServer->Object_Get(_iObject) : nullptr;
	if (!m_pCharacter || !pObj)
		return -1;
	// Unforced hearing works on every tenth AI tick. In between the answer is 0, the same as for
	// silence.
	if (!_bForce && m_iAITick % 10 != 0)
		return 0;
	if (!(_Noise > 0.0f))
		return 0;
	// The reach of the sound: a noise of 10 and a hearing of 50 carry 200 units. The hearing range
	// caps it as well.
	fp32 R = _Noise * fp32(m_iHearing) * 0.4f;
	const fp32 d = std::sqrt(SqrDist(m_pCharacter->m_LinkedPos.GetRow(3), pObj->m_LinkedPos.GetRow(3)));
	if (!(d < R) || !(d < m_fHearingRange))
		return 0;
	CCollisionInfo Info;
	if (m_pServer->Phys_IntersectLine_2(GetBoxCenter(m_pCharacter), GetBoxCenter(pObj), 0, TRACE_MASK_HEARING,
			TRACE_MEDIUM, &Info, m_pCharacter->m_iObject))
	{
		// World geometry between the two box centres halves the reach, so a sound that carried 200
		// units is lost beyond 100.
		R *= 0.5f;
		if (d > R)
			return 0;
	}
	// The chance falls with the square of the remaining reach. At 100 of 200 units f is 0.25, so a
	// draw below 0.125 gives 2 and one below 0.25 gives 1. The distance test above has made sure
	// that R is greater than 0.
	const fp32 f = ((R - d) / R) * ((R - d) / R);
	const fp32 g = fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
	if (_bForce)
		return 3;
	return (g < f / 2.0f) ? 2 : (g < f) ? 1 : 0;
}

// ---------------------------------------------------------------------------------
// Agents and objects
// ---------------------------------------------------------------------------------
CWObject_Interface_AI* CAI_Core::GetInterfaceAI(int _iObject)
{
	// Null stands for a missing object as well as for one that is no agent. Indices of 0 and below
	// are not looked up.
	CWObject* pObj = (m_pServer && _iObject > 0) ? m_pServer->Object_Get(_iObject) : nullptr;
	return pObj ? dynamic_cast<CWObject_Interface_AI*>(pObj->GetInterfaceAI()) : nullptr;
}

CAI_Core* CAI_Core::GetAI(int _iObject)
{
	CWObject_Interface_AI* pAgent = GetInterfaceAI(_iObject);
	return pAgent ? pAgent->AI_GetAI() : nullptr;
}

CAI_Core* CAI_Core::GetAIOfAgent(CWObject_Interface_AI* _pAgent)
{
	// Null is an error of the caller here; GetAI is the form that takes an index and tolerates a
	// missing agent.
	if (!_pAgent)
		ThrowError_static("CAI_Core::GetAIOfAgent", "Bad reference!");
	return _pAgent->AI_GetAI();
}

// The own character never counts as alive here. IsValidAgent, IsEnemy and IsFriend build on this,
// so none of them accepts the character itself.
bool CAI_Core::IsAlive(CWObject_Interface_AI* _pAgent)
{
	return _pAgent && _pAgent != m_pCharacter && _pAgent->AI_IsAlive();
}

bool CAI_Core::IsAliveObject(CWObject* _pObject)
{
	CWObject_Interface_AI* pAgent = _pObject ? dynamic_cast<CWObject_Interface_AI*>(_pObject->GetInterfaceAI()) : nullptr;
	return IsAlive(pAgent);
}

CWObject_Interface_AI* CAI_Core::IsValidAgent(int _iObject)
{
	CWObject_Interface_AI* pAgent = GetInterfaceAI(_iObject);
	return IsAlive(pAgent) ? pAgent : nullptr;
}

// The three forms treat a missing agent differently: this one throws, IsBotObject says false, and
// IsBotIndex says true when the object does not exist.
bool CAI_Core::IsBot(CWObject_Interface_AI* _pAgent)
{
	if (!_pAgent)
		ThrowError_static("CAI_Core::IsBot", "CAI_Core::IsBot, _pObj should *not* be NULL!");
	return _pAgent->AI_IsBot();
}

bool CAI_Core::IsBotObject(CWObject* _pObject)
{
	CWObject_Interface_AI* pAgent = _pObject ? dynamic_cast<CWObject_Interface_AI*>(_pObject->GetInterfaceAI()) : nullptr;
	return pAgent && pAgent->AI_IsBot();
}

bool CAI_Core::IsBotIndex(int _iObject)
{
	CWObject* pObj = m_pServer ? m_pServer->Object_Get(_iObject) : nullptr;
	if (!pObj)
		return true;
	return IsBotObject(pObj);
}

// Points at the list held by the world context, not at a copy. A caller that sends messages while
// walking it should copy it first, as SendToTeamsOrAll does.
const CAI_IDList* CAI_Core::GetAllAgents()
{
	return m_pServer ? &GetWorldContext()->GetAllAIs(m_pServer) : nullptr;
}

void CAI_Core::RegisterAI()
{
	if (m_pServer && m_pCharacter)
		GetWorldContext()->RegisterAI(m_pServer, m_pCharacter->m_iObject);
}

// Needs both the server and the character, so it has to run before either pointer is cleared.
void CAI_Core::UnregisterAI()
{
	if (m_pServer && m_pCharacter)
		GetWorldContext()->UnregisterAI(m_pCharacter->m_iObject);
}

// Throws on null, as do GetRPGItem and GetRPGInventory; the forms that take an object index return
// 0 or null instead.
int CAI_Core::GetControlMode(CWObject_Interface_AI* _pAgent)
{
	if (!_pAgent)
		ThrowError_static("CAI_Core::GetControlMode", "CAI_Core::GetControlMode, _pObj should *not* be NULL!");
	return _pAgent->AI_GetControlMode();
}

int CAI_Core::GetOwnControlMode()
{
	return m_pCharacter ? m_pCharacter->AI_GetControlMode() : 0;
}

int CAI_Core::GetControlModeOf(int _iObject)
{
	CWObject_Interface_AI* pAgent = GetInterfaceAI(_iObject);
	return pAgent ? pAgent->AI_GetControlMode() : 0;
}

CRPG_Object* CAI_Core::GetRPGItem(CWObject_Interface_AI* _pAgent, int _iSlot)
{
	if (!_pAgent)
		ThrowError_static("CAI_Core::GetRPGItem", "CAI_Core::GetRPGItem, _pObj should *not* be NULL!");
	return _pAgent->AI_GetRPGItem(_iSlot);
}

CRPG_Object* CAI_Core::GetRPGItemOf(int _iObject, int _iSlot)
{
	CWObject_Interface_AI* pAgent = GetInterfaceAI(_iObject);
	return pAgent ? pAgent->AI_GetRPGItem(_iSlot) : nullptr;
}

CRPG_Object* CAI_Core::GetRPGInventory(CWObject_Interface_AI* _pAgent, int _iSlot)
{
	if (!_pAgent)
		ThrowError_static("CAI_Core::GetRPGInventory", "CAI_Core::GetRPGInventory, _pObj should *not* be NULL!");
	return _pAgent->AI_GetRPGInventory(_iSlot);
}

CRPG_Object* CAI_Core::GetRPGInventoryOf(int _iObject, int _iSlot)
{
	CWObject_Interface_AI* pAgent = GetInterfaceAI(_iObject);
	return pAgent ? pAgent->AI_GetRPGInventory(_iSlot) : nullptr;
}

int CAI_Core::GetOwnAttribute2()
{
	return m_pCharacter ? m_pCharacter->AI_GetRPGAttribute(2) : 0;
}

int CAI_Core::GetAttribute2Of(int _iObject)
{
	CWObject_Interface_AI* pAgent = GetInterfaceAI(_iObject);
	return pAgent ? pAgent->AI_GetRPGAttribute(2) : 0;
}

// Without a character this is 0, which a caller cannot tell from a health of 0.
int CAI_Core::GetHealth()
{
	return m_pCharacter ? m_pCharacter->AI_GetRPGAttribute(0) : 0;
}

int CAI_Core::GetMaxHealth()
{
	return m_pCharacter ? m_pCharacter->AI_GetRPGAttribute(1) : 0;
}

int CAI_Core::GetAttribute3()
{
	return m_pCharacter ? m_pCharacter->AI_GetRPGAttribute(3) : 0;
}

int CAI_Core::GetOpponentCount(CWObject_Interface_AI* _pAgent, bool _bByRank)
{
	if (!_pAgent || !m_pCharacter)
		return 0;
	// A rank of 0 is passed when rank is not to matter.
	return _pAgent->AI_GetOpponents(m_pCharacter->m_iObject, _bByRank ? m_iRank : 0, nullptr);
}

// Only relations above RELATION_HOSTILE_2 count, so that one itself does not make an enemy. An
// agent missing from the knowledge base is no enemy, whereas IsFriend falls back on the default
// relation.
bool CAI_Core::IsEnemy(CWObject* _pObject)
{
	if (!_pObject || !IsAliveObject(_pObject))
		return false;
	CAI_AgentInfo* pInfo = m_KB.GetAgentInfo(_pObject->m_iObject);
	return pInfo && pInfo->GetCurRelation() > CAI_AgentInfo::RELATION_HOSTILE_2;
}

CWObject_Interface_AI* CAI_Core::GetEnemy(int _iObject)
{
	CWObject* pObj = m_pServer ? m_pServer->Object_Get(_iObject) : nullptr;
	// IsEnemy refuses null, so the object is known to exist when its interface is fetched.
	return IsEnemy(pObj) ? dynamic_cast<CWObject_Interface_AI*>(pObj->GetInterfaceAI()) : nullptr;
}

bool CAI_Core::IsFriend(CWObject* _pObject)
{
	if (!_pObject || !IsAliveObject(_pObject))
		return false;
	CAI_AgentInfo* pInfo = m_KB.GetAgentInfo(_pObject->m_iObject);
	const int Relation = pInfo ? pInfo->GetCurRelation() : m_KB.GetDefaultRelation(_pObject->m_iObject);
	return Relation == CAI_AgentInfo::RELATION_FRIENDLY;
}

CWObject* CAI_Core::GetFriend(int _iObject)
{
	CWObject* pObj = m_pServer ? m_pServer->Object_Get(_iObject) : nullptr;
	return IsFriend(pObj) ? pObj : nullptr;
}

int CAI_Core::SendGameControl(const CStr& _Text)
{
	if (!m_pServer)
		return -1;
	const int iGame = m_pServer->Game_GetObjectIndex();
	CWObject_Message Msg(OBJMSG_GAME_CONTROL, 0, 0, -1);
	// The message points into the caller's text, which must live until the send returns. A data
	// size of 0 leaves the terminator to mark the end, as MessageText reads it.
	Msg.m_pData = const_cast<char*>(_Text.Str());
	Msg.m_DataSize = 0;
	return int(m_pServer->Message_SendToObject(Msg, iGame));
}

bool CAI_Core::SendVectorMessage(int _iObject, const CVec3Dfp32& _Vector)
{
	if (!m_pServer)
		return false;
	return m_pServer->Message_SendToObject(CWObject_Message(OBJMSG_AI_VECTOR, 0, 0, -1, 0, _Vector), _iObject) != 0;
}

// Mode 0 sends to the team objects of the own character, mode 1 to every other registered AI; any
// other mode sends nothing.
void CAI_Core::SendToTeamsOrAll(int _Mode, const CWObject_Message& _Msg)
{
	if (!m_pServer || !m_pCharacter)
		return;
	const int iOwn = m_pCharacter->m_iObject;
	if (_Mode == 0)
	{
		const int nTeams =
			int(m_pServer->Message_SendToObject(CWObject_Message(CAI_KnowledgeBase::OBJMSG_CHAR_GETNUMTEAMS), iOwn));
		// Teams are asked for one by one through messages to the own character. An index of 0 or
		// less is no team and is passed over.
		for (int i = 0; i < nTeams; i++)
		{
			const int iTeam =
				int(m_pServer->Message_SendToObject(CWObject_Message(CAI_KnowledgeBase::OBJMSG_CHAR_GETTEAM, i), iOwn));
			if (iTeam > 0)
				m_pServer->Message_SendToObject(_Msg, iTeam);
		}
	}
	else if (_Mode == 1)
	{
		// A copy: a receiver may register or leave while the message goes round.
		const CAI_IDList lAIs = GetWorldContext()->GetAllAIs(m_pServer);
		for (int i = 0; i < lAIs.Len(); i++)
			if (lAIs.IsValid(i) && lAIs.Get(i) != iOwn)
				m_pServer->Message_SendToObject(_Msg, lAIs.Get(i));
	}
}

// Asks each team of the object for its value and keeps the largest, or 0 if there is no team.
int CAI_Core::GetTeamsMaxValue(int _iObject)
{
	if (!m_pServer)
		return 0;
	const int nTeams =
		int(m_pServer->Message_SendToObject(CWObject_Message(CAI_KnowledgeBase::OBJMSG_CHAR_GETNUMTEAMS), _iObject));
	int Max = 0;
	bool bAny = false;
	for (int i = 0; i < nTeams; i++)
	{
		const int iTeam =
			int(m_pServer->Message_SendToObject(CWObject_Message(CAI_KnowledgeBase::OBJMSG_CHAR_GETTEAM, i), _iObject));
		if (iTeam <= 0)
			continue;
		const int v = int(m_pServer->Message_SendToObject(
			CWObject_Message(CAI_KnowledgeBase::OBJMSG_TEAM_GETCLEARANCE, _iObject), iTeam));
		// The first value replaces the initial 0, so negative values survive: -3 and -5 give -3,
		// not 0.
		Max = bAny ? std::max(Max, v) : v;
		bAny = true;
	}
	return Max;
}

// ---------------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------------
fp32 CAI_Core::SqrDistanceToPos(const CVec3Dfp32& _Pos)
{
	// FLT_MAX makes a missing character count as too far away in any test for nearness.
	return m_pCharacter ? SqrDist(m_pCharacter->m_LinkedPos.GetRow(3), _Pos) : FLT_MAX;
}

fp32 CAI_Core::SqrDistanceToAgent(CWObject_CoreData* _pObject)
{
	return _pObject ? SqrDistanceToPos(_pObject->m_LinkedPos.GetRow(3)) : FLT_MAX;
}

// The space left between two boxes, taking half of each x size: centres 50 apart with two boxes of
// 32 leave 18. Boxes that overlap give a negative distance.
fp32 CAI_Core::GapDistance(CWObject_CoreData* _pObject)
{
	if (!_pObject || !m_pCharacter)
		return FLT_MAX;
	const fp32 d = std::sqrt(SqrDistanceToAgent(_pObject));
	return d - 0.5f * (GetBoxSize(m_pCharacter).x + GetBoxSize(_pObject).x);
}

// Worked out on the first request and then kept; a negative value means not worked out yet.
// Without a character that negative value is what the caller gets.
fp32 CAI_Core::GetMovedDistance()
{
	if (m_fMovedDistance < 0.0f && m_pCharacter)
		m_fMovedDistance = std::sqrt(SqrDist(m_pCharacter->m_LinkedPos.GetRow(3), m_pCharacter->m_LastPos.GetRow(3)));
	return m_fMovedDistance;
}

CVec3Dfp32 CAI_Core::ParseVector(const CStr& _Text, const char* _pSeparator)
{
	// The parts are cut off a copy, so the caller's text stays whole.
	CStr Rest = _Text;
	fp32 l[3] = {0.0f, 0.0f, 0.0f};
	for (fp32& v : l)
	{
		// The text is outside data: a part that is no number reads as 0, one beyond the
		// float range as the largest float of its sign.
		const CStr Part = Rest.GetStrSep(_pSeparator);
		const fp64 d = Part.Val_fp8();
		// Only a value that is not a number differs from itself. The clamp comes before the
		// narrowing, since converting a double beyond the float range is undefined.
		v = (d == d) ? fp32(std::clamp(d, -fp64(FLT_MAX), fp64(FLT_MAX))) : 0.0f;
	}
	return CVec3Dfp32(l[0], l[1], l[2]);
}

// True means that something was hit. Without a server the answer is false, which reads like a
// clear line. With _bWorldOnly set no object flags are passed, so characters and physical objects
// do not block.
bool CAI_Core::TraceLine(const CVec3Dfp32& _From, const CVec3Dfp32& _To, int _iIgnore, CCollisionInfo* _pInfo,
	bool _bWorldOnly)
{
	if (!m_pServer)
		return false;
	return m_pServer->Phys_IntersectLine_2(_From, _To, 0, _bWorldOnly ? 0 : TRACE_MASK_OBJECTS, TRACE_MEDIUM, _pInfo,
		_iIgnore);
}

// Tries the offsets in order and returns the first visible point, so the caller puts its preferred
// point first. Offsets are relative to the object's position and are not turned with it.
CVec3Dfp32 CAI_Core::FindLinePoint(const CVec3Dfp32& _From, int _iObject, const CVec3Dfp32* _pOffsets, int _nOffsets,
	int _iIgnore, bool _bWorldOnly)
{
	CWObject* pObj = m_pServer ? m_pServer->Object_Get(_iObject) : nullptr;
	if (!pObj || IsNoPos(_From) || !_pOffsets)
		return g_NoPos;
	const CVec3Dfp32 Base = pObj->m_LinkedPos.GetRow(3);
	for (int i = 0; i < _nOffsets; i++)
	{
		const CVec3Dfp32 p = Base + _pOffsets[i];
		// One point beyond 8192 units ends the whole search; later offsets are not tried.
		if (SqrDist(p, _From) > MAX_SQR_LINE)
			return g_NoPos;
		CCollisionInfo Info;
		const bool bHit = TraceLine(_From, p, _iIgnore, &Info, _bWorldOnly);
		// Against the world alone a point is visible when nothing is hit. With objects included
		// the line should end on the target itself, so a hit on that very object is required and a
		// line that hits nothing does not count.
		if (_bWorldOnly ? !bHit : (bHit && Info.m_bIsValid && Info.m_iObject == _iObject))
			return p;
	}
	return g_NoPos;
}

CVec3Dfp32 CAI_Core::FindVisiblePoint(int _iObject, bool _bWorldOnly)
{
	CWObject* pObj = m_pServer ? m_pServer->Object_Get(_iObject) : nullptr;
	if (!pObj || !m_pCharacter)
		return g_NoPos;
	const CVec3Dfp32 Base = pObj->m_LinkedPos.GetRow(3);
	// The chest is tried before the vulnerable point. The base is taken off because FindLinePoint
	// adds it again.
	const CVec3Dfp32 lOffsets[2] = {GetChestPoint(pObj) - Base, GetVulnerablePoint(pObj) - Base};
	return FindLinePoint(GetAimPosition(), _iObject, lOffsets, 2, m_pCharacter->m_iObject, _bWorldOnly);
}

// ---------------------------------------------------------------------------------
// Debug drawing
// ---------------------------------------------------------------------------------
void CAI_Core::Debug_RenderWire(const CVec3Dfp32& _From, const CVec3Dfp32& _To, uint32 _Color, fp32 _Duration)
{
	// Callers need no check of their own: nothing is drawn unless the world context exists and has
	// debug drawing switched on.
	CAI_WorldContext* pContext = m_pServer ? CAI_WorldContext::Find(m_pServer) : nullptr;
	if (pContext && pContext->m_bDebugRender)
		m_pServer->Debug_RenderWire(_From, _To, CPixel32(_Color), _Duration, false);
}

// The highest of the tested bits decides: flags of 6 hold bits 4 and 2 and get the colour of 4.
// The last colour is for flags with none of these three bits.
uint32 CAI_Core::GetNavCellColor(int _Flags)
{
	if (_Flags == 0)
		return 0xff00ff00;
	if (_Flags & 8)
		return 0xffff0000;
	if (_Flags & 4)
		return 0xffffff00;
	if (_Flags & 2)
		return 0xff00ffff;
	return 0xff0000ff;
}

void CAI_Core::DebugItemName(TList_Vector<CStr>& _lTexts, CRPG_Object* _pInventory, int _iItem)
{
	// A null inventory, an object of another type or an empty slot simply adds no text.
	CRPG_Object_Inventory* pInventory = dynamic_cast<CRPG_Object_Inventory*>(_pInventory);
	CRPG_Object_Item* pItem = pInventory ? pInventory->GetItem(_iItem) : nullptr;
	if (pItem)
		_lTexts.Add(pItem->m_Name + ":");
}

void CAI_Core::DrawNavCell(int _Flags, fp32 _x, fp32 _y, fp32 _z, CWorld_Server* _pServer, fp32 _Duration)
{
	// Only flags of exactly 1 are left out; 1 together with other bits is drawn.
	if (_Flags == 1 || !_pServer)
		return;
	const CPixel32 Color(GetNavCellColor(_Flags));
	const CVec3Dfp32 Pos(_x, _y, _z);
	for (int i = 0; i < 3; i++)
	{
		CVec3Dfp32 d(0.0f, 0.0f, 0.0f);
		// One line per axis, 4 units to each side, makes a cross 8 units long.
		d[i] = 4.0f;
		_pServer->Debug_RenderWire(Pos - d, Pos + d, Color, _Duration, false);
	}
}

// ---------------------------------------------------------------------------------
// Path and mover objects
// ---------------------------------------------------------------------------------
namespace
{
constexpr int OBJMSG_PATH_GETMATRIX = 0x204;
constexpr int OBJMSG_PATH_GETTIME = 0x210;
constexpr int OBJMSG_PATH_STEPALONG = 0x212;
} // namespace

// The receiver writes its answer straight into _Mat through the message data, so the result should
// be read only after a true return.
bool CAI_Core::SendPathQuery(int _iPath, fp32 _Distance, bool _bStopAtStill, bool _bFlat, CMat4Dfp32& _Mat)
{
	if (!m_pServer)
		return false;
	CWObject_Message Msg(OBJMSG_PATH_STEPALONG, _bStopAtStill ? 1 : 0, _bFlat ? 1 : 0, -1, 0,
		CVec3Dfp32(_Distance, 0.0f, 0.0f));
	Msg.m_pData = &_Mat;
	Msg.m_DataSize = int32(sizeof(CMat4Dfp32));
	return m_pServer->Message_SendToObject(Msg, _iPath) != 0;
}

CMat4Dfp32 CAI_Core::GetObjectMatrix(int _iObject, fp32 _Time)
{
	CMat4Dfp32 Unit;
	Unit.Unit();
	if (!m_pServer)
		return Unit;
	fp32 Time = _Time;
	// A negative time asks the object for its own time, which it writes into Time. If it does not
	// answer, the negative value goes on to the matrix query unchanged.
	if (Time < 0.0f)
	{
		CWObject_Message Msg(OBJMSG_PATH_GETTIME);
		Msg.m_pData = &Time;
		Msg.m_DataSize = int32(sizeof(Time));
		m_pServer->Message_SendToObject(Msg, _iObject);
	}
	CMat4Dfp32 Mat = Unit;
	CWObject_Message Msg(OBJMSG_PATH_GETMATRIX);
	// This query carries both pointers in its parameters instead of the data; Time and Mat must
	// stay alive until the send returns.
	Msg.m_pParam0 = &Time;
	Msg.m_pParam1 = &Mat;
	// Only an answer of 1 counts. For any other the unit matrix is returned, so whatever the
	// receiver left in Mat is dropped.
	if (m_pServer->Message_SendToObject(Msg, _iObject) != 1)
		return Unit;
	return Mat;
}

// No server gives the marker for no position, but an object that does not answer gives the origin,
// from the unit matrix. Testing for the marker therefore does not catch a failed query.
CVec3Dfp32 CAI_Core::GetObjectMatrixPos(int _iObject, fp32 _Time)
{
	if (!m_pServer)
		return g_NoPos;
	return GetObjectMatrix(_iObject, _Time).GetRow(3);
}
