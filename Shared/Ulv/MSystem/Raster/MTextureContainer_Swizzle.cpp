// Rearranging a whole editable container into a console's memory order before it is
// written for that console. Only the GameCube order exists.
#include "Raster/MTextureContainer_Plain.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cstring>
#include <exception>

namespace
{
// Detail textures get their smaller levels flattened on the GameCube (the names are
// the content's own, letter case counts).
bool IsDetailTextureName(const char* _pName)
{
	return strcmp(_pName, "detail5") == 0 || strcmp(_pName, "detail10") == 0 || strcmp(_pName, "detaildebug") == 0;
}
} // namespace

void CTextureContainer_Plain::SwizzleLevelForGC(CImage* _pImage, bool _bCompressed, bool _bDetailLevel)
{
	_pImage->SwizzleGC(_bCompressed, _bDetailLevel);
}

void CTextureContainer_Plain::swizzleTexturesForGC()
{
	const int nTextures = m_lspTextures.Len();
	for (int t = 0; t < nTextures; t++)
	{
		CTexture* pTex = Texture(t);
		LogToSystemLog(CStr("-------- %s (%d) --------", pTex->GetName(), t));
		const bool bDetail = IsDetailTextureName(pTex->GetName());
		try
		{
			for (int i = 0; i < pTex->m_nMipmaps; i++)
			{
				CImage* pImage = GetTexture(t, i);
				const bool bCompressed = (pImage->GetMemModel() & IMAGE_MEM_COMPRESSTYPE_MASK) != 0;
				SwizzleLevelForGC(pImage, bCompressed, bDetail && i > 1);
			}
		}
		catch (CCException&)
		{
			throw;
		}
		catch (std::exception&)
		{
			ThrowError("swizzleTexturesForGC", CStr("Fatal exception processing %s", pTex->GetName()).Str());
		}
		MRTC_SetProgress(fp32(t) / fp32(nTextures));
	}
}

void CTextureContainer_Plain::swizzleTexturesForPS2()
{
	ThrowError("swizzleTexturesForPS2", "Implement this");
}

void CTextureContainer_Plain::swizzleTexturesForXBOX()
{
	ThrowError("swizzleTexturesForXBOX", "Implement this");
}
