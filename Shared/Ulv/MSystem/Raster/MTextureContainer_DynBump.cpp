// The dynamic bump-map container: textures bound to images other code owns and
// rewrites, copied as they are whenever a renderer builds them.
#include "Raster/MTextureContainer_DynBump.h"

#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"

#include <cstring>

// Keeps a list of named textures, each pairing an ID from the texture context with a borrowed
// image. AddDynBump creates an entry and its ID, SetDynBump swaps the image behind it, and
// OnRefresh marks the IDs dirty so that BuildInto is asked for the current pixels. Methods that
// take a local ID check it first and throw on a bad one. Since no reference is held, an image's
// owner must bind another image or null before destroying it.
MRTC_IMPLEMENT_DYNAMIC(CTextureContainer_DynBump, CReferenceCount);

CTextureContainer_DynBump::CTextureContainer_DynBump()
{
}

CTextureContainer_DynBump::~CTextureContainer_DynBump()
{
	if (!m_spTC)
		return;
	// The IDs go back here because the base destructor, which runs afterwards, removes the whole
	// texture class and drops the context.
	for (int i = 0; i < m_lspTextures.Len(); i++)
	{
		const int ID = m_lspTextures[i]->GetTextureID();
		if (!ID)
			continue;
		// Cleared first, so the texture no longer carries the ID even if FreeID throws; the catch
		// inside the loop lets the remaining IDs still be freed.
		m_lspTextures[i]->SetTextureID(0);
		try
		{
			m_spTC->FreeID(ID);
		}
		catch (CCException&)
		{
		}
	}
}

void CTextureContainer_DynBump::ValidateLocalID(int _iLocal)
{
	if (_iLocal < 0 || _iLocal >= m_lspTextures.Len())
		ThrowError("ValidateLocalID", CStr("Invalid local ID %d", _iLocal).Str());
}

void CTextureContainer_DynBump::Create(void*)
{
	m_spTC->EnableTextureClassRefresh(m_iTextureClass);
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(this), "SYSTEM.TCDYNBUMP");
	AddDynBump("DynWaterBump", nullptr);
}

int CTextureContainer_DynBump::AddDynBump(CStr _Name, CImage* _pImage)
{
	spCTC_DynBumpTexture spTexture = new CTC_DynBumpTexture(_Name, _pImage);
	if (!spTexture)
		ThrowMemError("fis");
	// The context keeps the name pointer: the texture's own copy stays unchanged while
	// the ID lives.
	const int iLocal = m_lspTextures.Len();
	// The texture enters the list before it has an ID because AllocID is given its local index. If
	// that fails, the entry is taken out again, so no texture without an ID stays behind.
	m_lspTextures.Add(spTexture);
	try
	{
		spTexture->SetTextureID(m_spTC->AllocID(m_iTextureClass, iLocal, spTexture->GetName().Str()));
	}
	catch (CCException&)
	{
		m_lspTextures.Del(iLocal);
		throw;
	}
	return m_lspTextures.Len() - 1;
}

int CTextureContainer_DynBump::SetDynBump(int _iLocal, CStr, CImage* _pImage)
{
	ValidateLocalID(_iLocal);
	// Only the pointer changes; the texture ID stays valid, and the new pixels are fetched after
	// the next OnRefresh.
	m_lspTextures[_iLocal]->SetImage(_pImage);
	return _iLocal;
}

void CTextureContainer_DynBump::OnRefresh()
{
	for (int i = 0; i < m_lspTextures.Len(); i++)
		m_spTC->MakeDirty(m_lspTextures[i]->GetTextureID());
}

int CTextureContainer_DynBump::GetNumLocal()
{
	return m_lspTextures.Len();
}

CStr CTextureContainer_DynBump::GetName(int _iLocal)
{
	ValidateLocalID(_iLocal);
	return m_lspTextures[_iLocal]->GetName();
}

int CTextureContainer_DynBump::GetTextureID(int _iLocal)
{
	ValidateLocalID(_iLocal);
	return m_lspTextures[_iLocal]->GetTextureID();
}

int CTextureContainer_DynBump::GetWidth(int _iLocal)
{
	ValidateLocalID(_iLocal);
	CImage* pImage = m_lspTextures[_iLocal]->GetImage();
	return pImage ? pImage->GetWidth() : 0;
}

int CTextureContainer_DynBump::GetHeight(int _iLocal)
{
	ValidateLocalID(_iLocal);
	CImage* pImage = m_lspTextures[_iLocal]->GetImage();
	return pImage ? pImage->GetHeight() : 0;
}

int CTextureContainer_DynBump::GetTextureDesc(int _iLocal, CImage* _pDesc, int& _nMipmaps)
{
	ValidateLocalID(_iLocal);
	if (_pDesc)
		_pDesc->CreateVirtual(GetWidth(_iLocal), GetHeight(_iLocal), IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	_nMipmaps = 1;
	return 0;
}

void CTextureContainer_DynBump::GetTextureProperties(int _iLocal, CTC_TextureProperties& _Properties)
{
	ValidateLocalID(_iLocal);
	_Properties = CTC_TextureProperties();
	_Properties.m_Flags = CTC_DYNBUMP_PROPERTYFLAGS;
}

CImage* CTextureContainer_DynBump::GetTexture(int _iLocal, int)
{
	ValidateLocalID(_iLocal);
	return m_lspTextures[_iLocal]->GetImage();
}

void CTextureContainer_DynBump::BuildInto(int _iLocal, CImage** _ppImages, int _nImages, int, int)
{
	ValidateLocalID(_iLocal);
	CImage* pTarget = (_ppImages && _nImages > 0) ? _ppImages[0] : nullptr;
	bool bTargetLocked = false;
	CImage* pSource = nullptr;
	bool bSourceLocked = false;
	try
	{
		// Tested before the source, so a wrong level count is recorded even while no image is
		// bound.
		if (_nImages != 1)
			ThrowError("BuildInto", "nMipmaps != 1");
		pSource = m_lspTextures[_iLocal]->GetImage();
		if (!pSource)
			return;
		if (!pTarget)
			ThrowError("BuildInto", "No target image.");
		// Widening the first factor makes the whole product 64-bit, so large images cannot
		// overflow an int.
		const int64 nBytes = int64(pSource->GetWidth()) * pSource->GetHeight() * pSource->GetPixelSize();
		if (nBytes != int64(pTarget->GetWidth()) * pTarget->GetHeight() * pTarget->GetPixelSize())
			ThrowError("BuildInto", "size mismatch");
		// Both blocks are whole images: the copy is flat, rows are not stepped by the
		// modulo, so the two images must lay their rows out alike (as RGBA-32 images of
		// equal byte counts do).
		if (int64(pSource->GetModulo()) * pSource->GetHeight() < nBytes || int64(pTarget->GetModulo()) * pTarget->GetHeight() < nBytes)
			ThrowError("BuildInto", "size mismatch");
		const uint8* pSrc = static_cast<const uint8*>(pSource->__Lock(0, nullptr));
		bSourceLocked = true;
		uint8* pDst = static_cast<uint8*>(pTarget->__Lock(0, nullptr));
		bTargetLocked = true;
		if (!pSrc || !pDst)
			ThrowError("BuildInto", "Image could not be locked.");
		memcpy(pDst, pSrc, size_t(nBytes));
		// The flag drops before the call, so an Unlock that throws is not repeated by the clean-up
		// below.
		bSourceLocked = false;
		pSource->Unlock();
		bTargetLocked = false;
		pTarget->Unlock();
	}
	catch (CCException& _Ex)
	{
		CDiskUtil::AddCorrupt(_Ex);
	}
	// Still set only when a fault struck between locking and unlocking.
	if (bSourceLocked)
		pSource->Unlock();
	if (bTargetLocked)
		pTarget->Unlock();
}
