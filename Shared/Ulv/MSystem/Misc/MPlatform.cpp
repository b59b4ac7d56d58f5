// The table of the target platforms.
#include "Misc/MPlatform.h"

#include "MRTC_Str.h"

// Resolves platform names to row indices, so the rows must stay in ZDK_PLATFORM_* order.
const CZdkPlatform g_lZdkPlatforms[ZDK_PLATFORM_COUNT] = {
	{"PC", "PC", "INCLUDE_PC"},
	{"Xbox", "Xbox", "INCLUDE_XBOX"},
	{"PS2", "Playstation2", "INCLUDE_PS2"},
	{"GameCube", "GameCube", "INCLUDE_DOLPHIN"},
};

int32 Zdk_FindPlatform(const char* _pName)
{
	if (!_pName)
		return -1;
	// Only m_pName is compared: "ps2" gives 2, but the list text "Playstation2" gives -1.
	for (int32 i = 0; i < ZDK_PLATFORM_COUNT; i++)
		if (MRTC_StrCompareNoCase(_pName, g_lZdkPlatforms[i].m_pName) == 0)
			return i;
	return -1;
}
