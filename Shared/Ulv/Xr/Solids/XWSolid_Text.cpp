// Brush planes in map text: the "BRUSH_PLANE_" key form (version 2) and the classic
// plane line of older map files, their readers and their writers. Reading a written
// plane gives the same points, plane, surface name and mapping numbers back.
#include "XWSolid.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cmath>

namespace
{
const char* const PLANE_KEY_PREFIX = "BRUSH_PLANE_";
const int PLANE_KEY_PREFIX_LEN = 12;
const int PLANE_KEY_VERSION = 2;

// The nearest multiple of _Step when that is within _Tolerance of _x, else _x. A
// snapped zero is always +0, so the writers never print "-0".
fp64 SnapValue(fp64 _x, fp64 _Step, fp64 _Tolerance)
{
	const fp64 g = std::round(_x / _Step) * _Step + 0.0;
	return (std::fabs(g - _x) > _Tolerance) ? _x : g;
}

// Map points land exactly on the 1/16 grid when within 0.01 of it.
CVec3Dfp64 SnapPoint(const CVec3Dfp64& _p)
{
	return CVec3Dfp64(SnapValue(_p.x, 0.0625, 0.01), SnapValue(_p.y, 0.0625, 0.01), SnapValue(_p.z, 0.0625, 0.01));
}

// Six decimals, trailing zeros and a bare trailing point stripped.
CStr Dec6(fp64 _v)
{
	return MRTC_FloatToStr(_v, 6);
}

const char* Text(const CStr& _s)
{
	return _s.Str() ? _s.Str() : "";
}

CStr PointText(const CVec3Dfp64& _p, const char* _pSep)
{
	const CVec3Dfp64 p = SnapPoint(_p);
	const CStr x = Dec6(p.x), y = Dec6(p.y), z = Dec6(p.z);
	return CStr("%s%s%s%s%s", Text(x), _pSep, Text(y), _pSep, Text(z));
}

// The items of a key-form value, taken from the front one after the other; a missing
// item reads as 0 (or as empty text).
class CValueItems
{
	CStr m_Rest;

public:
	explicit CValueItems(const CStr& _Value) : m_Rest(_Value.IsAnsi() ? _Value : _Value.Ansi()) {}
	int Int() { return m_Rest.GetStrSep(",").Val_int(); }
	fp64 Real() { return m_Rest.GetStrSep(",").Val_fp8(); }
	CVec3Dfp64 Point()
	{
		const fp64 x = Real(), y = Real(), z = Real();
		return CVec3Dfp64(x, y, z);
	}
	CStr Name()
	{
		CStr Name = m_Rest.GetStrSep(",");
		Name.Trim();
		Name.MakeUpperCase();
		return Name;
	}
};

// The numbers of a classic line: each starts at the next '-', '.' or digit and is
// converted from there; the scan then moves past the run of digits and points. A
// number that is not there reads as 0.
class CLineScanner
{
public:
	const char* m_pText;
	int m_Len;
	int m_Pos;

	explicit CLineScanner(const char* _pText) : m_pText(_pText ? _pText : ""), m_Len(MRTC_StrLen(m_pText)), m_Pos(0) {}

	fp64 Number()
	{
		m_Pos = MRTC_FindNumberStart(m_pText, m_Pos, m_Len);
		if (m_Pos >= m_Len)
			return 0.0;
		fp64 Value = 0.0;
		CStrBase::Val_fp8(m_pText + m_Pos, &Value);
		m_Pos = MRTC_SkipNumber(m_pText, m_Pos, m_Len);
		return Value;
	}
	CVec3Dfp64 Point()
	{
		const fp64 x = Number(), y = Number(), z = Number();
		return CVec3Dfp64(x, y, z);
	}
	// The word after the next ')' and the spaces behind it, up to the next space.
	CStr WordAfterParenthesis()
	{
		while (m_Pos < m_Len && m_pText[m_Pos] != ')')
			m_Pos++;
		if (m_Pos < m_Len)
			m_Pos++;
		while (m_Pos < m_Len && m_pText[m_Pos] == ' ')
			m_Pos++;
		const int Start = m_Pos;
		while (m_Pos < m_Len && m_pText[m_Pos] != ' ')
			m_Pos++;
		CStr Word;
		Word.Capture(m_pText + Start, m_Pos - Start);
		Word.MakeUpperCase();
		return Word;
	}
};

// A box mapping of the five numbers _Next gives in the order of both text forms:
// offset u, offset v, rotation, scale u, scale v.
template <class TNext>
spCSolid_Mapping NewBoxMapping(TNext _Next)
{
	TPtr<CSolid_MappingMAP> spMap = new CSolid_MappingMAP;
	if (!spMap)
		ThrowMemError_static("ParsePlane");
	CXR_BoxMapping& M = spMap->m_Mapping;
	M.m_UOffset = fp32(_Next());
	M.m_VOffset = fp32(_Next());
	M.m_Rotation = fp32(_Next());
	M.m_UScale = fp32(_Next());
	M.m_VScale = fp32(_Next());
	return spCSolid_Mapping(spMap);
}

void WarnDegenerate(const char* _pFunction)
{
	LogToSystemLog(CStr("(%s) Plane points lie on one line, ignoring brush plane.", _pFunction));
}
} // namespace

// ---------------------------------------------------------------------------------
// CSolid_Plane
// ---------------------------------------------------------------------------------
bool CSolid_Plane::SetPlaneFromPoints()
{
	// The plane through p0, p2, p1: seen from in front, p0, p1, p2 run clockwise.
	CPlane3Dfp64 Plane;
	Plane.Create(m_Points[0], m_Points[2], m_Points[1]);
	SetPlane(Plane);
	return Plane.n.LengthSqr() != 0.0;
}

bool CSolid_Plane::ParsePlane(const CStr& _Key, const CStr& _Value)
{
	if (!CSolid::IsBrushPlaneKey(_Key))
		return false;

	// The whole value is read, however long: the writer's own output may pass the
	// 251 characters older readers kept.
	CValueItems Items(_Value);
	const int Version = Items.Int();
	if (Version != PLANE_KEY_VERSION)
		ThrowError("ParsePlane", CStr("Unsupported plane version: %d", Version).Str());

	for (CVec3Dfp64& p : m_Points)
		p = SnapPoint(Items.Point());
	if (!SetPlaneFromPoints())
	{
		WarnDegenerate("CSolid_Plane::ParsePlane");
		return false;
	}

	const CStr SurfaceName = Items.Name();
	const int Type = Items.Int();
	spCSolid_Mapping spMapping;
	if (Type == 0)
	{
		spMapping = NewBoxMapping([&] { return Items.Real(); });
	}
	else if (Type == 1)
	{
		TPtr<CSolid_MappingPlane> spPlaneMap = new CSolid_MappingPlane;
		if (!spPlaneMap)
			ThrowMemError("ParsePlane");
		CXR_PlaneMapping& M = spPlaneMap->m_Mapping;
		for (int i = 0; i < 3; i++)
			M.m_U.k[i] = fp32(Items.Real());
		M.m_UOffset = fp32(Items.Real());
		for (int i = 0; i < 3; i++)
			M.m_V.k[i] = fp32(Items.Real());
		M.m_VOffset = fp32(Items.Real());
		spMapping = TPtr<CSolid_Mapping>(spPlaneMap);
	}
	else
	{
		LogToSystemLog(CStr("(CSolid_Plane::ParsePlane) Invalid mapping type %d, ignoring brush plane.", Type));
		return false;
	}

	// The surface itself is bound later, by name (CSolid::InitSurfaces).
	spMapping->m_SurfaceName = SurfaceName;
	spMapping->m_pSurface = nullptr;
	m_spMapping = spMapping;
	return true;
}

void CSolid_Plane::ParseString(const char* _pLine)
{
	CLineScanner Scan(_pLine);
	CVec3Dfp64 lPoints[3];
	for (CVec3Dfp64& p : lPoints)
		p = Scan.Point();
	const CStr Texture = Scan.WordAfterParenthesis();

	spCSolid_Mapping spMap = NewBoxMapping([&] { return Scan.Number(); });
	spMap->m_SurfaceName = Texture;

	for (int i = 0; i < 3; i++)
		m_Points[i] = SnapPoint(lPoints[i]);
	SetPlaneFromPoints();
	m_spMapping = spMap;
}

CStr CSolid_Plane::GetKeyValue() const
{
	if (!m_spMapping)
		ThrowError("GetKeyValue", "The plane has no mapping.");
	const CStr p0 = PointText(m_Points[0], ","), p1 = PointText(m_Points[1], ","), p2 = PointText(m_Points[2], ",");
	const CStr Mapping = m_spMapping->GetString();
	return CStr("%d, %s, %s, %s, %s, %s", PLANE_KEY_VERSION, Text(p0), Text(p1), Text(p2),
		Text(m_spMapping->m_SurfaceName), Text(Mapping));
}

// ---------------------------------------------------------------------------------
// CSolid
// ---------------------------------------------------------------------------------
bool CSolid::IsBrushPlaneKey(const CStr& _Key)
{
	if (_Key.Len() < PLANE_KEY_PREFIX_LEN)
		return false;
	return _Key.Left(PLANE_KEY_PREFIX_LEN).CompareNoCase(PLANE_KEY_PREFIX) == 0;
}

bool CSolid::ParsePlane(const CStr& _Key, const CStr& _Value)
{
	if (!IsBrushPlaneKey(_Key))
		return false;
	TPtr<CSolid_Plane> spPlane = new CSolid_Plane;
	if (!spPlane)
		ThrowMemError("ParsePlane");
	if (!spPlane->ParsePlane(_Key, _Value))
		return false;
	m_lspPlanes.Add(spPlane);
	return true;
}

int CSolid::AddPlane(const CStr& _Line)
{
	TPtr<CSolid_Plane> spPlane = new CSolid_Plane;
	if (!spPlane)
		ThrowMemError("AddPlane");
	const CStr Line = _Line.IsAnsi() ? _Line : _Line.Ansi();
	spPlane->ParseString(Line.Str());
	if (spPlane->m_Plane.n.LengthSqr() == 0.0)
	{
		WarnDegenerate("CSolid::AddPlane");
		return -1;
	}
	return m_lspPlanes.Add(spPlane);
}

CStr CSolid::GetPlaneKey(int _iPlane) const
{
	(void)m_lspPlanes[_iPlane]; // the list's range check
	return CStr("%s%d", PLANE_KEY_PREFIX, _iPlane);
}

CStr CSolid::GetPlaneKeyValue(int _iPlane) const
{
	return m_lspPlanes[_iPlane]->GetKeyValue();
}

CStr CSolid::GetPlaneString(int _iPlane) const
{
	const CSolid_Plane& Plane = *m_lspPlanes[_iPlane];
	const CSolid_MappingMAP* pMap = dynamic_cast<const CSolid_MappingMAP*>(Plane.m_spMapping.Get());
	if (!pMap)
		ThrowError("GetPlaneString", "Not a box mapping.");

	// Offsets and rotation are written on the 1/16 grid within 0.01, scales on the
	// 0.00625 grid within 0.001; the mapping itself keeps its numbers.
	const CXR_BoxMapping& M = pMap->m_Mapping;
	const CStr ou = Dec6(SnapValue(M.m_UOffset, 0.0625, 0.01)), ov = Dec6(SnapValue(M.m_VOffset, 0.0625, 0.01));
	const CStr r = Dec6(SnapValue(M.m_Rotation, 0.0625, 0.01));
	const CStr su = Dec6(SnapValue(M.m_UScale, 0.00625, 0.001)), sv = Dec6(SnapValue(M.m_VScale, 0.00625, 0.001));
	const CStr p0 = PointText(Plane.m_Points[0], " "), p1 = PointText(Plane.m_Points[1], " ");
	const CStr p2 = PointText(Plane.m_Points[2], " ");
	return CStr("( %s ) ( %s ) ( %s ) %s %s %s %s %s %s", Text(p0), Text(p1), Text(p2), Text(pMap->m_SurfaceName),
		Text(ou), Text(ov), Text(r), Text(su), Text(sv));
}
