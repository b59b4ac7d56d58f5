// The AI controller's facing: the angles of an object's forward axis and the own
// character's heading, cached for the length of a refresh.
#include "AICore.h"

#include "WObj_Interface_AI.h"

CVec3Dfp32 CAI_Core::GetObjectAngles(const CWObject_CoreData* _pObj)
{
	if (!_pObj)
		return CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX);
	const CVec3Dfp32 Fwd = _pObj->m_LinkedPos.GetRow(0);
	fp32 Pitch = CVec2Dfp32(M_Sqrt(Fwd.x * Fwd.x + Fwd.y * Fwd.y), Fwd.z).GetAngle();
	if (Pitch > 0.5f)
		Pitch -= 1.0f;
	const fp32 Heading = 1.0f - CVec2Dfp32(Fwd.x, Fwd.y).GetAngle();
	return CVec3Dfp32(0.0f, Pitch, Heading);
}

fp32 CAI_Core::GetHeading(const CWObject_CoreData* _pObj)
{
	return _pObj ? GetObjectAngles(_pObj).z : 0.0f;
}

fp32 CAI_Core::GetOwnHeading()
{
	if (m_fOwnHeading != -1.0f)
		return m_fOwnHeading;
	m_fOwnHeading = GetHeading(m_pCharacter);
	return m_fOwnHeading;
}
