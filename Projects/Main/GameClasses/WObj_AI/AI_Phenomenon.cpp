// Phenomena and the world's list of global phenomena.
#include "AI_Phenomenon.h"
#include "AI_WorldContext.h"

#include "Server/WServer.h"
#include "WClass.h"
#include "WObjCore.h"

namespace
{
// Holds clues about an object or a place and empties them once their tick has passed. Filling and
// emptying both go through Set, so no field keeps an old value. FLT_MAX on all three axes marks an
// unset position, on which emptiness and GetPosition rely. A global phenomenon is sent to the
// world's AIs before it is emptied.
const CVec3Dfp32 g_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);

// Exact comparison works because the mark is assigned and never calculated.
bool IsNoPos(const CVec3Dfp32& _v)
{
	return _v.x == FLT_MAX && _v.y == FLT_MAX && _v.z == FLT_MAX;
}

// Indexed by kind, so the order must follow the enum. A new kind without a name here would leave a
// null entry.
const char* const g_lpKindNames[CAI_Phenomenon::NUMKINDS] = {"UNDEFINED", "ANOMALY", "DISTURBANCE", "CORPSE",
	"FIGHT"};
} // namespace

// ---------------------------------------------------------------------------------
// CAI_Phenomenon
// ---------------------------------------------------------------------------------
CAI_Phenomenon::CAI_Phenomenon()
	: m_Kind(UNDEFINED), m_iObject(0), m_GUID(0), m_Pos(g_NoPos), m_bFollow(0), m_Expiry(-1), m_Created(0)
{
}

CAI_Phenomenon::CAI_Phenomenon(CWorld_Server* _pServer, int _Kind, int _iObject, int _Expiry, bool _bFollow)
	: CAI_Phenomenon()
{
	CAI_Phenomenon::Set(_pServer, _Kind, _iObject, g_NoPos, _Expiry, _bFollow);
}

CAI_Phenomenon::CAI_Phenomenon(CWorld_Server* _pServer, int _Kind, const CVec3Dfp32& _Pos, int _Expiry,
	bool _bFollow)
	: CAI_Phenomenon()
{
	CAI_Phenomenon::Set(_pServer, _Kind, 0, _Pos, _Expiry, _bFollow);
}

void CAI_Phenomenon::Set(CWorld_Server* _pServer, int _Kind, int _iObject, const CVec3Dfp32& _Pos, int _Expiry,
	bool _bFollow)
{
	// Kept in eight bits, so a kind of 256 would become 0.
	m_Kind = uint8(_Kind);
	m_iObject = _iObject;
	m_GUID = (_pServer && _iObject > 0) ? _pServer->Object_GetGUID(_iObject) : 0;
	m_Pos = _Pos;
	m_bFollow = _bFollow ? 1 : 0;
	m_Expiry = _Expiry;
	m_Created = _pServer ? _pServer->GetGameTick() : 0;
}

void CAI_Phenomenon::OnExpire(CWorld_Server* _pServer, bool _bForce)
{
	if (!_pServer)
		return;
	// The expiry tick itself still counts as valid: with m_Expiry 500 it stays at tick 500 and
	// goes at 501.
	if (!_bForce && (m_Expiry == -1 || m_Expiry >= _pServer->GetGameTick()))
		return;
	CAI_Phenomenon::Set(_pServer, UNDEFINED, 0, g_NoPos, -1, false);
}

bool CAI_Phenomenon::IsEmpty() const
{
	// Compares by object and position only, so a phenomenon with a kind but neither of those
	// counts as empty.
	return *this == CAI_Phenomenon();
}

CVec3Dfp32 CAI_Phenomenon::GetPosition(CWorld_Server* _pServer)
{
	if (!_pServer)
		return g_NoPos;
	CWObject* pObj = (m_iObject > 0 && !IsStale(_pServer)) ? _pServer->Object_Get(m_iObject) : nullptr;
	if (pObj)
	{
		if (m_bFollow)
			return pObj->m_LinkedPos.GetRow(3);
		// The first position found is stored, so later calls return it even after the object moves
		// or is gone.
		if (IsNoPos(m_Pos))
			m_Pos = pObj->m_LinkedPos.GetRow(3);
	}
	return m_Pos;
}

bool CAI_Phenomenon::IsStale(CWorld_Server* _pServer) const
{
	if (!_pServer || m_iObject <= 0)
		return false;
	// An index whose object is gone stays the clue's; one that names a new object is
	// no longer about the object that was noted.
	const int GUID = _pServer->Object_GetGUID(m_iObject);
	return GUID != 0 && GUID != m_GUID;
}

bool CAI_Phenomenon::operator==(const CAI_Phenomenon& _Other) const
{
	// The left side chooses the test: without an object there, positions are compared even if the
	// right side has one.
	if (m_iObject)
		return m_iObject == _Other.m_iObject;
	return m_Pos.x == _Other.m_Pos.x && m_Pos.y == _Other.m_Pos.y && m_Pos.z == _Other.m_Pos.z;
}

const char* CAI_Phenomenon::GetKindName(int _Kind)
{
	return (_Kind >= 0 && _Kind < NUMKINDS) ? g_lpKindNames[_Kind] : nullptr;
}

// ---------------------------------------------------------------------------------
// CAI_Phenomenon_Global
// ---------------------------------------------------------------------------------
void CAI_Phenomenon_Global::Set(CWorld_Server* _pServer, int _Kind, int _iObject, const CVec3Dfp32& _Pos,
	int _Expiry, fp32 _SightFactor, fp32 _HearingFactor, bool _bFollow)
{
	CAI_Phenomenon::Set(_pServer, _Kind, _iObject, _Pos, _Expiry, _bFollow);
	m_SightFactor = _SightFactor;
	m_HearingFactor = _HearingFactor;
}

void CAI_Phenomenon_Global::OnExpire(CWorld_Server* _pServer, bool _bForce)
{
	if (!_pServer)
		return;
	if (!_bForce && (m_Expiry == -1 || m_Expiry >= _pServer->GetGameTick()))
		return;
	// Every AI hears of it once, at the moment it goes. The list is copied: an AI may
	// change the world's list while it takes the message.
	if (CAI_WorldContext* pContext = CAI_WorldContext::Get(_pServer))
	{
		const CAI_IDList lAIs = pContext->GetAllAIs(_pServer);
		// The message carries the address of this local, which ends with the block, so a receiver
		// that keeps the phenomenon must copy it.
		CAI_Phenomenon_Global Copy = *this;
		for (int i = 0; i < lAIs.Len(); i++)
			if (lAIs.IsValid(i))
				_pServer->Message_SendToObject(CWObject_Message(OBJMSG_AI_PHENOMENON, 0, 0, -1, 0,
												   CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f), &Copy,
												   int32(sizeof(Copy))),
					lAIs.Get(i));
	}
	// Eight arguments select the overload that also resets both factors; the shorter Set would
	// leave them as they were.
	Set(_pServer, UNDEFINED, 0, g_NoPos, -1, 1.0f, 1.0f, false);
}

int CAI_Phenomenon_Global::GetDuration() const
{
	switch (m_Kind)
	{
	case ANOMALY: return 200;
	case DISTURBANCE: return 500;
	// Not a length to add to a tick: 1000 + -1 would give 999, already past. Test for it first.
	case CORPSE: return -1;
	case FIGHT: return 1000;
	default: return 0;
	}
}
