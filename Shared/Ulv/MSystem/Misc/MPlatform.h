// The four target platforms of content, the values of "ZDK\PLATFORM" and of the
// compiler's platform setting, with their names: the settings text and command-line
// name, the window's list text and the registry key of the platform's includes.
#ifndef MPLATFORM_H
#define MPLATFORM_H

#include "Mrtc.h"

enum
{
	ZDK_PLATFORM_PC = 0,
	ZDK_PLATFORM_XBOX = 1,
	ZDK_PLATFORM_PS2 = 2,
	ZDK_PLATFORM_GAMECUBE = 3,
	ZDK_PLATFORM_COUNT = 4,
};

struct CZdkPlatform
{
	const char* m_pName;       // "PC", "Xbox", "PS2", "GameCube" (matched in any case)
	const char* m_pItem;       // the text of the platform list ("Playstation2" for PS2)
	const char* m_pIncludeKey; // "INCLUDE_PC", "INCLUDE_XBOX", "INCLUDE_PS2", "INCLUDE_DOLPHIN"
};

// Indexed by ZDK_PLATFORM_*.
extern const CZdkPlatform g_lZdkPlatforms[ZDK_PLATFORM_COUNT];

// The platform whose name is _pName (any case), or -1 for none (null included).
int32 Zdk_FindPlatform(const char* _pName);

#endif
