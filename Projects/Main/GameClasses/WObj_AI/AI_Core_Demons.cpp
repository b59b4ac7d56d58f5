// The demon AI cores and their factories for CAI_Core::GetAIFromString.
#include "AI_Core_Demons.h"

#include "WObj_Interface_AI.h"

#include "MMisc.h"

#include <algorithm>
#include <cfloat>

MRTC_IMPLEMENT_UNREGISTERED(CAI_Core_BlackDemon, CAI_Core);
MRTC_IMPLEMENT_UNREGISTERED(CAI_Core_DemonGoo, CAI_Core);
MRTC_IMPLEMENT_UNREGISTERED(CAI_Core_DemonGoo1, CAI_Core_DemonGoo);
MRTC_IMPLEMENT_UNREGISTERED(CAI_Core_DemonGoo3, CAI_Core_DemonGoo);

namespace
{
bool IsNoPos(const CVec3Dfp32& _v)
{
	return _v.x == FLT_MAX && _v.y == FLT_MAX && _v.z == FLT_MAX;
}

fp32 Random01()
{
	return fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
}

template <class T>
spCAI_Core MakeKind(const CAI_Core* _pSource)
{
	return spCAI_Core(new T(_pSource));
}

const CAI_CoreKindRegistrar g_BlackDemonKind("BLACKDEMON", &MakeKind<CAI_Core_BlackDemon>);
const CAI_CoreKindRegistrar g_DemonGoo1Kind("DEMONGOO1", &MakeKind<CAI_Core_DemonGoo1>);
const CAI_CoreKindRegistrar g_DemonGoo3Kind("DEMONGOO3", &MakeKind<CAI_Core_DemonGoo3>);
} // namespace

// ---------------------------------------------------------------------------------
CAI_Core_BlackDemon::CAI_Core_BlackDemon(const CAI_Core* _pSource) : CAI_Core(_pSource) {}

void CAI_Core_BlackDemon::Init(CWObject* _pCharacter, CWorld_Server* _pServer) { CAI_Core::Init(_pCharacter, _pServer); }
bool CAI_Core_BlackDemon::OnEvalKey(const CRegistry* _pKey) { return CAI_Core::OnEvalKey(_pKey); }
mint CAI_Core_BlackDemon::OnMessage(const CWObject_Message& _Msg) { return CAI_Core::OnMessage(_Msg); }

// ---------------------------------------------------------------------------------
CAI_Core_DemonGoo::CAI_Core_DemonGoo(const CAI_Core* _pSource) : CAI_Core(_pSource) {}

void CAI_Core_DemonGoo::Init(CWObject* _pCharacter, CWorld_Server* _pServer) { CAI_Core::Init(_pCharacter, _pServer); }
bool CAI_Core_DemonGoo::OnEvalKey(const CRegistry* _pKey) { return CAI_Core::OnEvalKey(_pKey); }

bool CAI_Core_DemonGoo::IsStuck(const CVec3Dfp32&) { return false; }

void CAI_Core_DemonGoo::Escape(fp32 _Speed)
{
	if (!m_pCharacter)
		return;
	const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);
	// The start of an escape and its position are those of the base: its first call
	// picks m_EscapePos. A goo demon is never stuck, so the base's re-pick with its
	// pause never happens; running the base for the first call alone would also run
	// its ending, so the first step is repeated here.
	if (!m_bEscaping)
	{
		m_bEscaping = 1;
		ResetStuckInfo();
		CVec3Dfp32 Ref = !IsNoPos(m_PathPos) ? m_PathPos : m_Destination;
		if (IsNoPos(Ref))
			Ref = Own + m_pCharacter->m_LinkedPos.GetRow(0) * 100.0f;
		const fp32 Side = (Random01() < 0.5f) ? 1.0f : -1.0f;
		const fp32 Offset = (0.1f * Random01() + 0.2f) * Side;
		const fp32 h = HeadingToPosition(Own, Ref) + Offset;
		m_EscapePos = FindReachablePosition(h, 64.0f, 16.0f, 0.125f, 0.25f, 1);
		if (IsNoPos(m_EscapePos))
			m_EscapePos = FindReachablePosition(h + 0.5f, 64.0f, 16.0f, 0.125f, 0.25f, 1);
	}
	if (!IsNoPos(m_EscapePos))
	{
		Debug_RenderWire(m_EscapePos, m_EscapePos + CVec3Dfp32(0.0f, 0.0f, 100.0f), 0xffffffff, 1.0f);
		Debug_RenderWire(m_EscapePos, Own, 0xffff0000, 1.0f);
		Debug_RenderWire(Own, Own + CVec3Dfp32(0.0f, 0.0f, 100.0f), 0xffff0000, 1.0f);
	}
	const bool bByChance = (m_iAITick % 20 == 0) && Random01() < 0.1f;
	const CVec3Dfp32 d = Own - m_EscapePos;
	const bool bArrived = !IsNoPos(m_EscapePos) && (d.x * d.x + d.y * d.y + d.z * d.z) < 256.0f;
	if (bByChance || bArrived)
	{
		m_bEscaping = 0;
		ResetPathSearch(true);
		if (!IsNoPos(m_Destination))
			OnMove(m_Destination, _Speed, true);
		else
			OnIdle();
		return;
	}
	if (IsNoPos(m_EscapePos))
		OnStub62();
	else
		MoveTo(m_EscapePos, std::min(_Speed, Distance2D(Own, m_EscapePos)), 0);
}
