/*
 * Carries a model object's physical values from entity keys into members and through the save
 * stream. Keys arrive one at a time in OnEvalKey, and KeyFloat limits each number before it is
 * stored. OnSave and OnLoad both run the base record first and then four 4-byte values in one
 * fixed order, so a change to one must be mirrored in the other. Phys_GetPoints reads the current
 * linked position and keeps no state.
 */
#include "WObj_Physical.h"

#include "MFile.h"
#include "Misc/MRegistry.h"

#include <cfloat>

namespace
{
// A number of a key as a float: the double limited to the float range first, so an
// out-of-range text stores the largest float rather than an overflow.
fp32 KeyFloat(const CStr& _Value)
{
	const fp64 v = _Value.Val_fp8();
	if (v > fp64(FLT_MAX))
		return FLT_MAX;
	if (v < -fp64(FLT_MAX))
		return -FLT_MAX;
	return fp32(v);
}
} // namespace

CWObject_Physical::CWObject_Physical()
	: m_PhysFixed(3), m_PhysMediumResistance(1.0f), m_PhysDensity(1.0f), m_PhysMass(1.0f)
{
}

void CWObject_Physical::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnSave(_pFile, _pMapData, _Flags);
	_pFile->WriteLE(m_PhysFixed);
	_pFile->WriteLE(m_PhysMediumResistance);
	_pFile->WriteLE(m_PhysDensity);
	_pFile->WriteLE(m_PhysMass);
}

void CWObject_Physical::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnLoad(_pFile, _pMapData, _Flags);
	// Tested after the base record is consumed, so the count covers what is left for these four
	// values; 12 bytes left throws before any of them is read.
	if (_pFile->RemainingBytes() < SAVE_RECORD_SIZE)
		ThrowError("OnLoad", CStr("Invalid physical object record (%s, %s): %d of 16 bytes left", m_Name,
								 m_TemplateName.Str(), int(_pFile->RemainingBytes()))
								 .Str());
	// Read into locals first, so the members change together after the last read.
	int32 Fixed;
	fp32 Medium, Density, Mass;
	_pFile->ReadLE(Fixed);
	_pFile->ReadLE(Medium);
	_pFile->ReadLE(Density);
	_pFile->ReadLE(Mass);
	m_PhysFixed = Fixed;
	m_PhysMediumResistance = Medium;
	m_PhysDensity = Density;
	m_PhysMass = Mass;
}

void CWObject_Physical::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "PHYS_MEDIUMRESIST")
		m_PhysMediumResistance = KeyFloat(_pKey->GetThisValue());
	else if (Name == "PHYS_DENSITY")
		m_PhysDensity = KeyFloat(_pKey->GetThisValue());
	else if (Name == "PHYS_MASS")
		m_PhysMass = KeyFloat(_pKey->GetThisValue());
	else
		CWObject_Model::OnEvalKey(_pKey);
}

void CWObject_Physical::OnRefresh() { MSCOPE(CWObject_Physical::OnRefresh, WOBJ_PHYSICAL); }

int CWObject_Physical::Phys_GetPoints(CVec3Dfp32* _pPoints, int _Capacity)
{
	if (!_pPoints || _Capacity < 1)
		return 0;
	// Row 3 of the matrix is the translation.
	_pPoints[0] = m_LinkedPos.GetRow(3);
	return 1;
}

CVec3Dfp32 CWObject_Physical::Phys_GetPointOffset(int, int) { return CVec3Dfp32(0.0f, 0.0f, 0.0f); }

void CWObject_Physical::OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	CWObject_Model::OnClientRefresh(_pObj, _pWClient);
}

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Physical, CWObject_Model);
