// Transit zones: "TRIGGER_TRANSITZONE" brush entities cut the entities inside their
// volume out of the world into zone worlds of their own (written beside the world as
// ".XTZ" files, in the zone's local coordinates), or, naming only a zone the level
// receives, remove them. XWWorld.h.
#include "XWWorld.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "WEntityKeys.h"

namespace
{
CStr ClassOf(const CRegistry* _pEntity)
{
	return _pEntity ? _pEntity->GetValue("CLASSNAME", CStr()) : CStr();
}

bool IsClass(const CRegistry* _pEntity, const char* _pClass)
{
	return ClassOf(_pEntity).CompareNoCase(_pClass) == 0;
}

// The zone file a "TRANSITZONE_NAME" or "TRANSITZONE_USE" value names: ".XTZ" appended
// unless it is there. The value must be a plain file name: the file stands beside the
// world.
CStr ZoneFileName(const char* _pKey, const CStr& _Value)
{
	if (!XW_IsPlainFileName(_Value))
		ThrowError_static("CreateTransitZone",
			CStr("%s \"%s\" is not a plain file name: a transit zone is written beside its world.", _pKey, _Value.Str()).Str());
	return (_Value.UpperCase().Find(".XTZ") >= 0) ? _Value : _Value + ".XTZ";
}
} // namespace

CVec3Dfp64 GetOrigin(CRegistry* _pEntity)
{
	const CRegistry* pOrigin = _pEntity ? _pEntity->FindChild("ORIGIN") : nullptr;
	if (!pOrigin)
	{
		if (_pEntity)
			_pEntity->XRG_LogDump();
		ThrowError_static("::GetOrigin", CStr("Entity with no ORIGIN key. (Class %s)", ClassOf(_pEntity).Str()).Str());
	}
	CVec3Dfp64 Origin;
	Origin.ParseString(pOrigin->GetThisValue());
	return Origin;
}

void CXWorld::CreateTransitZones()
{
	// The zones move to the front, behind the worldspawn: the last one met stands at
	// index 1.
	int nZones = 0;
	for (int i = 1; i < m_lspObjectAttributes.Len(); i++)
	{
		if (!IsClass(m_lspObjectAttributes[i], "TRIGGER_TRANSITZONE"))
			continue;
		spCRegistry spZone = m_lspObjectAttributes[i];
		m_lspObjectAttributes.Del(i);
		m_lspObjectAttributes.Insert(1, spZone);
		nZones++;
	}

	// In map order. A zone removes only entities behind the zones, so the indices of
	// the zones still to come stay.
	for (int iZone = nZones; iZone >= 1; iZone--)
	{
		CRegistry* pZone = m_lspObjectAttributes[iZone];
		if (pZone->FindChild("TRANSITZONE_NAME"))
			CreateTransitZone(iZone, false);
		else if (pZone->FindChild("TRANSITZONE_USE"))
			CreateTransitZone(iZone, true);
	}
}

void CXWorld::CreateTransitZone(int32 _iZone, bool _bClearOnly)
{
	if (_iZone < 0 || _iZone >= m_lspObjectAttributes.Len() || !m_lspObjectAttributes[_iZone])
		ThrowError("CreateTransitZone", CStr("No entity %d.", _iZone).Str());
	CRegistry* pZone = m_lspObjectAttributes[_iZone];
	const CVec3Dfp64 ZoneOrigin = GetOrigin(pZone);
	const CRegistry* pModelKey = pZone->FindChild("BSPMODELINDEX");
	if (!pModelKey)
		ThrowError("CreateTransitZone", "Found TRIGGER_TRANSITZONE with no associated xw-model.");
	const int iModel = pModelKey->GetThisValuei();
	if (iModel < 0 || iModel >= m_lspModels.Len() || !m_lspModels[iModel])
		ThrowError("CreateTransitZone", CStr("TRIGGER_TRANSITZONE names model %d; the world has %d.", iModel, m_lspModels.Len()).Str());
	CXR_BSP_Model* pModel = m_lspModels[iModel];

	// The zone's name is checked before anything moves.
	const char* pNameKey = _bClearOnly ? "TRANSITZONE_USE" : "TRANSITZONE_NAME";
	const CRegistry* pName = pZone->FindChild(pNameKey);
	if (!pName)
		ThrowError("CreateTransitZone", _bClearOnly ? "No TRANSITZONE_USE key in Trigger_TransitZone entity."
													: "No TRANSITZONE_NAME key in Trigger_TransitZone entity.");
	const CStr ZoneName = ZoneFileName(pNameKey, pName->GetThisValue());

	TPtr<CXWorld> spZoneWorld;
	if (!_bClearOnly)
	{
		spZoneWorld = new CXWorld;
		if (!spZoneWorld)
			ThrowMemError("CreateTransitzone");
		spZoneWorld->m_lspObjectAttributes.SetGrow(256);
		spZoneWorld->m_GamePath = m_GamePath;
		spZoneWorld->m_GameName = m_GameName;
		spZoneWorld->m_Flags = m_Flags;
	}

	const CStr SourceName = m_SourcePath.GetFilename();
	for (int e = m_lspObjectAttributes.Len() - 1; e >= 0; e--)
	{
		CRegistry* pEntity = m_lspObjectAttributes[e];
		if (!pEntity || e == _iZone || IsClass(pEntity, "TRIGGER_TRANSITZONE") || IsClass(pEntity, "TRIGGER_CHANGEWORLD") ||
			IsClass(pEntity, "WORLDSPAWN"))
			continue;
		const CVec3Dfp64 Pos = GetOrigin(pEntity);
		if (!(pModel->GetMedium(Pos - ZoneOrigin) & XW_MEDIUM_SOLID))
			continue;
		if (!_bClearOnly)
		{
			if (const CRegistry* pIndex = pEntity->FindChild("BSPMODELINDEX"))
			{
				const CStr Index = pIndex->GetThisValue();
				pEntity->SetKey("MODEL", SourceName + ":" + Index);
				pEntity->DeleteKey("BSPMODELINDEX");
			}
			spZoneWorld->m_lspObjectAttributes.Add(m_lspObjectAttributes[e]);
		}
		m_lspObjectAttributes.Del(e);
	}

	if (!_bClearOnly)
	{
		// The zone world is stored in the zone's own coordinates.
		CMat4Dfp32 Inverse;
		Entity_GetPosition(pZone).InverseOrthogonal(Inverse);
		spZoneWorld->TransformEntities(Inverse);
		spZoneWorld->m_SourcePath = ZoneName;
		m_lspTransitZones.Add(spZoneWorld);
		LogToSystemLog("    Created transitzone: " + ZoneName);
	}
	else
		LogToSystemLog("    Cleared transitzone: " + ZoneName);
}

void CXWorld::TransformEntities(const CMat4Dfp32& _Mat)
{
	for (int i = 0; i < m_lspObjectAttributes.Len(); i++)
		if (m_lspObjectAttributes[i])
			Entity_Transform_r(m_lspObjectAttributes[i], _Mat);
}
