// The camera position: its keys fill the camera point and the name lists; at spawn the
// names become object lists and the rail and focus objects, and the point becomes a
// rail point when the object has a path of its own. Impulse 0 starts the activation
// countdown; impulse 1 hands a copy of the point to the sender (normally a character).
#include "WObj_CameraPos.h"

#include "Server/WServer.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <cmath>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_CameraPos, CWObject_Engine_Path);

namespace
{
// A value that is not finite, or whose size is 3.0e38 or more, becomes 0. The limit lies just
// under the largest 32-bit float, so the narrowing cannot overflow.
fp32 FiniteFloat(fp64 _v) { return (std::isfinite(_v) && std::fabs(_v) < 3.0e38) ? fp32(_v) : 0.0f; }
void SetFlag(uint8& _Flags, uint8 _Bit, bool _bOn) { _Flags = _bOn ? uint8(_Flags | _Bit) : uint8(_Flags & ~_Bit); }
} // namespace

void CWObject_CameraPos::SplitTokens(const CStr& _Text, TList_Vector<CStr>& _lTokens)
{
	const char* p = _Text.Str();
	if (!p)
		return;
	const int Len = _Text.Len();
	int Start = 0;
	// The loop runs one step past the last character so that the end of the text closes the last
	// token. The end test stands first, so p[Len] is never compared. "a,,b" gives "a", "" and "b",
	// and an empty text gives one empty token.
	for (int i = 0; i <= Len; i++)
		if (i == Len || p[i] == ',' || p[i] == ';' || p[i] == ' ')
		{
			_lTokens.Add(_Text.Mid(Start, i - Start));
			Start = i + 1;
		}
}

void CWObject_CameraPos::OnCreate()
{
	CWObject_Attach::OnCreate();
	m_lSplineNames.Clear();
	m_lSplineExclusionNames.Clear();
	m_lInterpolationNames.Clear();
	m_lFadeSnapNames.Clear();
	m_liSplines.Clear();
	m_liSplineExclusions.Clear();
	m_liInterpolation.Clear();
	m_liFadeSnap.Clear();
	m_Point.SetDefaults();
	// Set after the defaults so that they cannot overwrite the object's own index.
	m_Point.m_iCameraObj = m_iObject;
}

void CWObject_CameraPos::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	// Parsed once for every key, though the name and time keys don't use it. The narrowing casts
	// below keep only the low bits: 300 stored in a uint8 field becomes 44.
	const int i = Value.Val_int();
	CQuorvel_CameraPoint& P = m_Point;
	// Integers are stored in the field's width, as the record holds them.
	if (Name == "SAFE_RADIUS")
		P.m_SafeRadius = int16(i);
	else if (Name == "COMBAT_SAFE_RADIUS")
		P.m_CombatSafeRadius = int16(i);
	else if (Name == "FOV")
		P.m_FOV = uint8(i);
	else if (Name == "COMBAT_OFFSET")
		P.m_CombatOffset = uint8(i);
	else if (Name == "INTERPOLATE_ALL")
		SetFlag(P.m_Flags, CQuorvel_CameraPoint::FLAGS_INTERPOLATE_ALL, i != 0);
	else if (Name == "INTERPOL_TIME")
		P.m_InterpolTime = FiniteFloat(Value.Val_fp8());
	else if (Name.Left(13) == "INTERPOLATION" && Name.Len() == 14)
	{
		// The length test above asks for exactly one character, of any kind, after the 13 letters.
		// Only the first token is kept, unlike the fade-snap keys, which add them all. A value
		// with text yields at least one token, so index 0 exists.
		if (Value.Len())
		{
			TList_Vector<CStr> lTokens;
			SplitTokens(Value, lTokens);
			m_lInterpolationNames.Add(lTokens[0]);
		}
	}
	else if (Name.Left(9) == "FADE_SNAP" && Name.Len() == 10)
		SplitTokens(Value, m_lFadeSnapNames);
	else if (Name.Left(12) == "SPLINE_CHILD" && Name.Len() == 13)
	{
		TList_Vector<CStr> lTokens;
		SplitTokens(Value, lTokens);
		// The first token names the spline and the rest name exclusions: "a,b,c" adds a to the
		// splines and b and c to the exclusions. The exclusions of all such keys share one list,
		// so which spline they came with is not kept.
		for (int k = 0; k < lTokens.Len(); k++)
			(k == 0 ? m_lSplineNames : m_lSplineExclusionNames).Add(lTokens[k]);
	}
	else if (Name == "SENSITIVITY")
		P.m_Sensitivity = uint8(i);
	else if (Name == "SAFE_RAD_SENS_ADD")
		P.m_SafeRadSensAdd = uint8(i);
	else if (Name == "FREELOOK_LR")
		P.m_FreeLookLR = uint8(i);
	else if (Name == "FREELOOK_UD")
		P.m_FreeLookUD = uint8(i);
	else if (Name == "LOCKED_YAW")
		SetFlag(P.m_Flags, CQuorvel_CameraPoint::FLAGS_LOCKED_YAW, i != 0);
	else if (Name == "LOCKED_PITCH")
		SetFlag(P.m_Flags, CQuorvel_CameraPoint::FLAGS_LOCKED_PITCH, i != 0);
	else if (Name == "ONE_WAY")
		SetFlag(P.m_Flags, CQuorvel_CameraPoint::FLAGS_ONE_WAY, i != 0);
	else if (Name == "TRANS_TIME")
		P.m_TransTime = FiniteFloat(Value.Val_fp8());
	else if (Name == "TRANS_SMOOTH")
		SetFlag(P.m_Flags, CQuorvel_CameraPoint::FLAGS_TRANS_SMOOTH, i != 0);
	else if (Name == "RAIL")
		m_RailName = Value;
	else if (Name == "RAIL_DISTANCE_MAX" || Name == "RAIL_DISTANCE")
		P.m_RailDistance = int16(i);
	else if (Name == "RAIL_DISTANCE_MIN")
		P.m_RailDistanceMin = int16(i);
	else if (Name == "RAIL_HEIGHTMAP")
		SetFlag(P.m_Flags, CQuorvel_CameraPoint::FLAGS_RAIL_HEIGHTMAP, i != 0);
	else if (Name == "RAIL_DIMENSION")
		SetFlag(P.m_Flags, CQuorvel_CameraPoint::FLAGS_RAIL_DIMENSION, i != 0);
	else if (Name == "RAIL_SPEED")
		P.m_RailSpeed = uint8(i);
	else if (Name == "FOCUS_OBJECT")
		m_FocusName = Value;
	else
		CWObject_Engine_Path::OnEvalKey(_pKey);
}

void CWObject_CameraPos::ResolveNames(TList_Vector<CStr>& _lNames, TList_Vector<int32>& _liObjects)
{
	for (int i = 0; i < _lNames.Len(); i++)
	{
		// Doubled separators and empty values leave empty names in the lists, and these are
		// dropped here.
		if (!_lNames[i].Len())
			continue;
		const CStr Name = m_pWServer->TranslateTargetName(_lNames[i]);
		CWS_SelectionScope Sel(m_pWServer);
		m_pWServer->Selection_AddTarget(Sel.m_iSel, Name.Str());
		const uint16* piObj = nullptr;
		const int n = m_pWServer->Selection_Get(Sel.m_iSel, &piObj);
		// The indices are copied while the selection is still in scope. An object selected by two
		// names is added twice.
		for (int k = 0; k < n; k++)
			_liObjects.Add(int32(piObj[k]));
	}
	// With the names gone, a second call adds no duplicates.
	_lNames.Clear();
}

int32 CWObject_CameraPos::ResolveSingle(const CStr& _Name)
{
	if (!_Name.Len())
		return -1;
	return m_pWServer->Object_FindTarget(m_pWServer->TranslateTargetName(_Name).Str());
}

void CWObject_CameraPos::OnSpawnWorld()
{
	CWObject_Engine_Path::OnSpawnWorld();
	if (!m_pWServer)
		return;
	CQuorvel_CameraPoint& P = m_Point;
	// The sizes are compared without their signs, but the minimum is taken over with its sign: a
	// distance of 100 with a minimum of -300 becomes -300. Widening to int first lets -32768 be
	// negated.
	if (std::abs(int(P.m_RailDistance)) < std::abs(int(P.m_RailDistanceMin)))
		P.m_RailDistance = P.m_RailDistanceMin;
	ResolveNames(m_lInterpolationNames, m_liInterpolation);
	ResolveNames(m_lFadeSnapNames, m_liFadeSnap);
	ResolveNames(m_lSplineNames, m_liSplines);
	ResolveNames(m_lSplineExclusionNames, m_liSplineExclusions);
	P.m_iRailObj = ResolveSingle(m_RailName);
	P.m_iFocusObj = ResolveSingle(m_FocusName);

	const fp32 Duration = Attach_GetDuration();
	// A duration that is zero, negative or not finite counts as no path, and the point then keeps
	// its type.
	P.m_PathLength = (Duration > 0.0f && std::isfinite(Duration)) ? Duration : 0.0f;
	if (P.m_PathLength > 0.0f)
	{
		P.m_Type = CQuorvel_CameraPoint::TYPE_RAIL;
		// Only indices above 0 are looked up, and a rail that cannot be found is stored as -1.
		CWObject* pRail = (P.m_iRailObj > 0) ? m_pWServer->Object_Get(P.m_iRailObj) : nullptr;
		if (!pRail)
			P.m_iRailObj = -1;
		else
		{
			// Either a positive duration or, on another camera position, a nonzero rail distance
			// is enough to avoid the warning.
			const fp32 RailDuration = CWObject_Engine_Path::Path_GetDuration(pRail, m_pWServer, pRail->m_iAnim2);
			CWObject_CameraPos* pRailPos = dynamic_cast<CWObject_CameraPos*>(pRail);
			if (!(RailDuration > 0.0f) && !(pRailPos && pRailPos->m_Point.m_RailDistance != 0))
				ConsoleWriteL(CStr("\xA7" "cf80WARNING: Railspline: %s has no keyframes and is not a distance map! Ignored!",
					pRail->m_Name));
		}
	}
	// The path's timeline starts at the end of its sequence.
	RefreshSequence();
}

mint CWObject_CameraPos::OnMessage(const CWObject_Message& _Msg)
{
	// Every impulse is answered with 1, even one whose number has no action here.
	if (_Msg.m_Msg != OBJMSG_IMPULSE)
		return CWObject_Engine_Path::OnMessage(_Msg);
	if (_Msg.m_Param0 == 0)
		m_Point.m_ActivationCountdown = COUNTDOWN_START;
	else if (_Msg.m_Param0 == 1 && m_pWServer)
	{
		CWObject_Message Msg(OBJMSG_CHAR_ADDCAMERAPOINT, 0, 0, int16(m_iObject), 0, m_pWServer->Object_GetPosition(m_iObject),
			CVec3Dfp32(0.0f, 0.0f, 0.0f), &m_Point, 0);
		m_pWServer->Message_SendToObject(Msg, _Msg.m_iSender);
	}
	return 1;
}

void CWObject_CameraPos::OnRefresh()
{
	CWObject_Engine_Path::OnRefresh();
	// The count falls by one each refresh and rests at 0, so a start of 10 lasts ten refreshes.
	// Another impulse 0 sets it back to 10.
	if (m_Point.m_ActivationCountdown > 0)
		m_Point.m_ActivationCountdown--;
}
