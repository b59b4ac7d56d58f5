// An RPG class whose template includes are recorded by the template's "TAG", registered
// as "IncludeProbe": the game modes' template precache is seen through it.
#ifndef RPGINCLUDEPROBE_H
#define RPGINCLUDEPROBE_H

#include "WRPGCore.h"

#include <string>
#include <vector>

class CRPG_Object_IncludeProbe : public CRPG_Object
{
	MRTC_DECLARE;

public:
	static std::vector<std::string> ms_lIncluded;
	void OnIncludeTemplate(CRegistry* _pTemplate, CMapData*, CWorld_Server*) override;
};

#endif
