// The flyer's steering, its keys and its factory for CAI_Core::GetAIFromString.
#include "AI_Core_Flyer.h"

#include "WObj_Interface_AI.h"

#include "MMisc.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

MRTC_IMPLEMENT_UNREGISTERED(CAI_Core_Flyer, CAI_Core);

namespace
{
const CVec3Dfp32 g_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);

bool IsNoPos(const CVec3Dfp32& _v)
{
	return _v.x == FLT_MAX && _v.y == FLT_MAX && _v.z == FLT_MAX;
}

fp32 Dot(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	return _a.x * _b.x + _a.y * _b.y + _a.z * _b.z;
}

fp32 SqrLen(const CVec3Dfp32& _v) { return Dot(_v, _v); }

// _v scaled to length 1; zero stays zero.
CVec3Dfp32 Normalised(const CVec3Dfp32& _v)
{
	const fp32 l = std::sqrt(SqrLen(_v));
	return (l > 0.0f) ? _v * (1.0f / l) : CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

spCAI_Core MakeFlyer(const CAI_Core* _pSource)
{
	return spCAI_Core(new CAI_Core_Flyer(_pSource));
}

const CAI_CoreKindRegistrar g_FlyerKind("FLYER", &MakeFlyer);
} // namespace

CAI_Core_Flyer::CAI_Core_Flyer(const CAI_Core* _pSource)
	: CAI_Core(_pSource), m_fMaxTurn(-1.0f), m_iTurnCount(0), m_fLastSpeed(0.0f), m_CircleSide(g_NoPos)
{
}

void CAI_Core_Flyer::Init(CWObject* _pCharacter, CWorld_Server* _pServer)
{
	CAI_Core::Init(_pCharacter, _pServer);
	if (m_fMaxTurn == -1.0f)
		m_fMaxTurn = DEFAULT_MAXTURN;
	ResetFlightPath();
}

bool CAI_Core_Flyer::OnEvalKey(const CRegistry* _pKey)
{
	if (_pKey && _pKey->GetThisName() == "AI_MAXTURN")
	{
		const fp32 Degrees = _pKey->GetThisValuef();
		if (std::isfinite(Degrees))
			m_fMaxTurn = Degrees * MAXTURN_PER_DEGREE;
		else
			ConsoleWriteL("\xA7"
						  "cf80WARNING: (CAI_Core_Flyer::OnEvalKey) AI_MAXTURN is no number; the turn rate is left as "
						  "it was.");
		return true;
	}
	return CAI_Core::OnEvalKey(_pKey);
}

void CAI_Core_Flyer::ResetFlightPath()
{
	m_iTurnCount = 0;
	m_fLastSpeed = 0.0f;
	m_CircleSide = g_NoPos;
}

CAI_Core_Flyer* CAI_Core_Flyer::AsFlyer(CAI_Core* _pCore)
{
	return (_pCore && _pCore->GetType() == TYPE_FLYER) ? dynamic_cast<CAI_Core_Flyer*>(_pCore) : nullptr;
}

CVec3Dfp32 CAI_Core_Flyer::GetVelocity()
{
	if (!m_pCharacter)
		return CVec3Dfp32(0.0f, 0.0f, 0.0f);
	return m_pCharacter->m_LinkedPos.GetRow(3) - m_pCharacter->m_LastPos.GetRow(3);
}

fp32 CAI_Core_Flyer::TableCos(fp32 _Radians)
{
	fp32* pSine = nullptr;
	MFloat_GetSineTable(pSine);
	// 16-bit angle units with a quarter turn added; the index wraps at a full turn,
	// so a turn rate of any size reads inside the table.
	const fp64 Units = std::nearbyint(fp64(_Radians) * 10430.378);
	fp64 Turn = std::isfinite(Units) ? std::fmod(Units, 65536.0) : 0.0;
	if (Turn < 0.0)
		Turn += 65536.0;
	const int32 Wrapped = (int32(Turn) + 16384) & 0xFFFF;
	const int32 i = Wrapped >> 8;
	const fp32 t = fp32(Wrapped & 255) / 256.0f;
	return pSine[i] + (pSine[i + 1] - pSine[i]) * t;
}

bool CAI_Core_Flyer::CanTurnTo(const CVec3Dfp32& _Pos)
{
	if (!m_pCharacter || IsNoPos(_Pos))
		return false;
	const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);
	if (_Pos == Own)
		return true;
	CVec3Dfp32 Flight = GetVelocity();
	if (SqrLen(Flight) <= 0.0f)
		Flight = m_pCharacter->m_LinkedPos.GetRow(0);
	return Dot(Normalised(Flight), Normalised(_Pos - Own)) >= TableCos(m_fMaxTurn);
}

bool CAI_Core_Flyer::OnMove(const CVec3Dfp32& _Dest, fp32 _Speed, bool)
{
	// 1. Validity and the move device.
	if (!IsValid(true))
		return false;
	if (!m_DeviceMove.IsAvailable())
	{
		OnIdle();
		ResetFlightPath();
		return false;
	}
	const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);

	// 2. Where it flies, for the debugger.
	if (!IsNoPos(m_Destination))
	{
		Debug_RenderWire(Own, m_Destination, 0xffffffff, 1.0f);
		Debug_RenderWire(m_Destination, m_Destination + CVec3Dfp32(0.0f, 0.0f, 100.0f), 0xffffffff, 1.0f);
	}

	// 3, 4. A new speed or destination starts the flight afresh.
	if (_Speed == -1.0f)
		_Speed = GetMaxSpeedForward();
	if (_Speed != m_fLastSpeed)
	{
		ResetFlightPath();
		m_fLastSpeed = _Speed;
	}
	if (!IsNoPos(_Dest) && !(_Dest == m_Destination))
	{
		ResetFlightPath();
		m_fLastSpeed = _Speed;
		m_Destination = _Dest;
	}
	// Nowhere to fly: the flyer hovers.
	if (IsNoPos(m_Destination))
	{
		OnIdle();
		return false;
	}

	// 5. Inside the turn cone: straight at it.
	if (CanTurnTo(m_Destination))
	{
		m_CircleSide = g_NoPos;
		m_iTurnCount = 0;
		FlyTowards(m_Destination, -1.0f);
		return true;
	}

	// 6. Turning, then circling, towards the destination's side.
	CVec3Dfp32 Moved = GetVelocity();
	Moved.z = 0.0f;
	if (SqrLen(Moved) <= 0.0f)
	{
		Moved = m_pCharacter->m_LinkedPos.GetRow(0);
		Moved.z = 0.0f;
	}
	const CVec3Dfp32 d = Normalised(Moved);
	CVec3Dfp32 n = Normalised(CVec3Dfp32(d.y, -d.x, 0.0f));
	CVec3Dfp32 s = n * 0.4f;
	const CVec3Dfp32 ToDest = m_Destination - Own;
	if (m_iTurnCount <= MAX_TURN_TICKS)
	{
		m_iTurnCount++;
		if (Dot(ToDest, n) < 0.0f)
			s = -s;
	}
	else if (IsNoPos(m_CircleSide) || (m_iAITick % CIRCLE_RECHOICE_TICKS) == 0)
	{
		if (Dot(ToDest, n) < 0.0f)
		{
			n = -n;
			s = -s;
		}
		const fp32 r = 2.0f * _Speed * _Speed;
		const CVec3Dfp32 Centre = Own + n * r;
		if (SqrLen(m_Destination - Centre) < r * r)
		{
			// The destination lies inside that circle: circle the other way.
			s = -s;
			m_CircleSide = -n;
		}
		else
			m_CircleSide = n;
		Debug_RenderWire(Own, Centre, 0xff00ff00, 5.0f);
		Debug_RenderWire(Centre, Centre + CVec3Dfp32(0.0f, 0.0f, 100.0f), 0xff00ff00, 5.0f);
	}
	else if (Dot(m_CircleSide, n) < 0.0f)
	{
		s = -s;
		m_CircleSide = -n;
	}
	else
		m_CircleSide = n;

	// 7. The steering point, with a climb or dive towards the destination's height.
	const fp32 w = std::clamp((m_Destination.z - Own.z) * 0.5f, -1.0f, 1.0f);
	const CVec3Dfp32 Steer(Own.x + 1000.0f * (d.x + s.x), Own.y + 1000.0f * (d.y + s.y),
		Own.z + 1000.0f * (d.z + s.z + 0.2f * w));
	FlyTowards(Steer, -1.0f);
	return true;
}

const CVec3Dfp32* CAI_Core_Flyer::FlyTowards(const CVec3Dfp32& _Pos, fp32 _Speed)
{
	if (!m_pCharacter || IsNoPos(_Pos))
		return m_DeviceLook.GetLookTarget();
	const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);
	const fp32 MaxSpeed = GetMaxSpeedForward();
	const fp32 Speed = (_Speed == -1.0f) ? MaxSpeed : std::min(_Speed, MaxSpeed);
	if (m_DeviceLook.IsAvailable())
	{
		CVec3Dfp32 Velocity = GetVelocity();
		if (SqrLen(Velocity) <= 0.0f)
			Velocity = _Pos - Own;
		CVec3Dfp32 Aim = GetAimPosition();
		if (IsNoPos(Aim))
			Aim = Own;
		const CVec3Dfp32 Ahead = Aim + Velocity * 100.0f;
		OnStub27(&Ahead);
		// Turn towards the point: the heading and elevation to it relative to the
		// character's own.
		const CVec3Dfp32 Angles = GetObjectAngles(m_pCharacter);
		const fp32 Heading = HeadingToPosition(Own, _Pos, 0.5f, GetOwnHeading());
		const fp32 Elevation = ElevationToPosition(Own, _Pos, 0.5f, Angles.y);
		m_DeviceLook.Use(0.0f, Elevation, Heading);
	}
	// Forward, as a fraction of the forward speed.
	if (m_DeviceMove.IsAvailable())
		m_DeviceMove.Use((MaxSpeed > 0.0f) ? std::max(Speed, 0.0f) / MaxSpeed : 0.0f, 0.0f, 0.0f, 0);
	return m_DeviceLook.GetLookTarget();
}

void CAI_Core_Flyer::OnTakeAction()
{
	if (!m_pCharacter)
		return;
	if (m_Script.IsActive())
	{
		m_bScriptControl = 1;
		m_Script.OnTakeAction();
		return;
	}
	if (!m_spBehaviour)
		m_spBehaviour = DefaultBehaviour();
	m_bScriptControl = 0;
	if (IsActive())
	{
		// Held for the tick: the behaviour may replace itself.
		spCAI_Behaviour spBehaviour = m_spBehaviour;
		if (spBehaviour)
			spBehaviour->OnTakeAction();
	}
	else
		OnIdle();
}
