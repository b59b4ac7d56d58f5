// Helpers shared by the texture jobs and the texture steps of compile scripts: the
// keys of a texture key script's root and the thumbnail container.
#ifndef ZDK_TEXTUREKEYS_H
#define ZDK_TEXTUREKEYS_H

#include "MRTC_Str.h"
#include "Raster/MTextureContainer_Plain.h"

class CKeyContainer;

// A file name of a script key: used as given when it has a device part or starts with
// a separator (an absolute path), else taken in _ScriptFolder (which ends in its
// separator).
CStr ZdkTexture_ResolveKeyPath(const CStr& _ScriptFolder, const CStr& _Name);
// The value of the root key _pName of _pKeys (not null), or false when it has none.
bool ZdkTexture_GetKey(CKeyContainer* _pKeys, const char* _pName, CStr& _Value);
// A new container with a thumbnail of every texture of _pSource (not null), named "#"
// and the texture's name.
spCTextureContainer_Plain ZdkTexture_BuildThumbnails(CTextureContainer_Plain* _pSource);

#endif
