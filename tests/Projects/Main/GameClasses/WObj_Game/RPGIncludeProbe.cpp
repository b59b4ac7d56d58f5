/*
 * Appends the TAG of each included template to a static list, which grows until a test clears it.
 */
#include "RPGIncludeProbe.h"

#include "Misc/MRegistry.h"

std::vector<std::string> CRPG_Object_IncludeProbe::ms_lIncluded;

void CRPG_Object_IncludeProbe::OnIncludeTemplate(CRegistry* _pTemplate, CMapData*, CWorld_Server*)
{
	const CStr Tag = _pTemplate ? _pTemplate->GetValue("TAG", CStr()) : CStr();
	ms_lIncluded.push_back(Tag.Str() ? Tag.Str() : "");
}

MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_IncludeProbe, CRPG_Object);
