// Light-map infos, the light-map container and the light-map clusters of compiled
// worlds.
#include "WBSPDef.h"

#include "MFile.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"
#include "Raster/MImage.h"

#include <cstring>
#include <utility>

// ---------------------------------------------------------------------------------
// CBSP_LightMapInfo
// ---------------------------------------------------------------------------------
void CBSP_LightMapInfo::Read(CCFile* _pFile, int _Version)
{
	// The record carries no version of its own, so the caller's value decides both how many bytes
	// are taken and how they are laid out.
	if (_Version == XW_LIGHTMAPINFO_VERSION_LEGACY)
	{
		// Positions were stored in texels; the current record counts units of 2.
		uint8 Record[XW_LIGHTMAPINFO_SIZE_LEGACY];
		_pFile->Read(Record, mint(sizeof(Record)));
		// Only the low byte of the 32-bit field is kept, since the current record has a single
		// byte for it.
		m_CoordBias = uint8(MRTC_LoadLE32(Record + 4));
		// Halving drops an odd texel: 300 and 301 both become 150. A byte in units of 2 reaches
		// texel positions up to 511.
		m_PosX = uint8(MRTC_LoadLE16(Record + 16) / 2);
		m_PosY = uint8(MRTC_LoadLE16(Record + 18) / 2);
		m_iCluster = uint8(MRTC_LoadLE16(Record + 20));
		// The legacy branch takes no value for these two bytes, so they are zeroed rather than
		// left with what the object held before.
		m_lCarried[0] = 0;
		m_lCarried[1] = 0;
	}
	else if (_Version == XW_LIGHTMAPINFO_VERSION)
	{
		uint8 Record[XW_LIGHTMAPINFO_SIZE];
		_pFile->Read(Record, mint(sizeof(Record)));
		m_CoordBias = Record[0];
		m_PosX = Record[1];
		m_PosY = Record[2];
		m_iCluster = Record[3];
		m_lCarried[0] = Record[4];
		m_lCarried[1] = Record[5];
	}
}

void CBSP_LightMapInfo::Write(CCFile* _pFile) const
{
	// The bytes stand in the order Read takes them for XW_LIGHTMAPINFO_VERSION. No version is
	// written here, so whoever stores the records has to store it. An info read from a legacy
	// record goes out in the current form.
	const uint8 Record[XW_LIGHTMAPINFO_SIZE] = {m_CoordBias, m_PosX, m_PosY, m_iCluster, m_lCarried[0], m_lCarried[1]};
	_pFile->Write(Record, mint(sizeof(Record)));
}

// ---------------------------------------------------------------------------------
// CBSP_LMDesc
// ---------------------------------------------------------------------------------
void CBSP_LMDesc::Read(CCFile* _pFile, int _Version)
{
	if (_Version != XW_LMCONTAINER_VERSION)
		ThrowError_static("CBSP_LightMapContainer::CBSP_LMDesc::Read", CStr("Unsupported version %.8x", _Version).Str());
	uint8 Record[XW_LMDESC_SIZE];
	_pFile->Read(Record, mint(sizeof(Record)));
	m_Width = Record[0];
	m_Height = Record[1];
	// The offset follows the two size bytes directly and is therefore unaligned, which is why it
	// goes through the byte loader. It counts bytes from the start of the container's pixel block.
	m_Offset = MRTC_LoadLE32(Record + 2);
}

void CBSP_LMDesc::Write(CCFile* _pFile) const
{
	uint8 Record[XW_LMDESC_SIZE];
	Record[0] = m_Width;
	Record[1] = m_Height;
	MRTC_StoreLE32(Record + 2, m_Offset);
	_pFile->Write(Record, mint(sizeof(Record)));
}

// ---------------------------------------------------------------------------------
// CBSP_LightMapContainer
// ---------------------------------------------------------------------------------
void CBSP_LightMapContainer::Read(CCFile* _pFile)
{
	// Everything is read into locals and checked first. The members are replaced only at the very
	// end, so a throw on the way leaves the container as it was.
	uint32 Version;
	_pFile->ReadLE(Version);
	if (Version != XW_LMCONTAINER_VERSION)
		ThrowError("Read", CStr("Unsupported version %.8x", Version).Str());
	int32 Format, nDesc, DataSize;
	_pFile->ReadLE(Format);
	_pFile->ReadLE(nDesc);
	_pFile->ReadLE(DataSize);

	// The descriptor count and the data size come from the file: both must fit what
	// the file still holds before anything is allocated for them.
	if (nDesc < 0 || int64(nDesc) * XW_LMDESC_SIZE > _pFile->RemainingBytes())
		ThrowError("Read", CStr("Invalid light-map container: %d descriptors with %d bytes left.", nDesc,
			int(_pFile->RemainingBytes())).Str());
	TThinArray<CBSP_LMDesc> lDesc;
	lDesc.SetLen(nDesc);
	for (int i = 0; i < nDesc; i++)
		lDesc[i].Read(_pFile, XW_LMCONTAINER_VERSION);
	// Tested only after the descriptors are read, so that their bytes no longer count as available
	// for pixels.
	if (DataSize < 0 || int64(DataSize) > _pFile->RemainingBytes())
		ThrowError("Read", CStr("Invalid light-map container: %d data bytes with %d bytes left.", DataSize,
			int(_pFile->RemainingBytes())).Str());

	// Every light map must lie inside the pixel block, measured by the format's bits
	// (a 4-bit map takes half a byte a pixel); a format without pixels holds none.
	if (nDesc > 0)
	{
		CImage::Format2PixelSize(Format); // an unknown format is refused by name
		const int64 BPP = CImage::Format2BPP(Format);
		if (BPP == 0)
			ThrowError("Read", CStr("Invalid light-map container: pixel format %s has no pixel size.",
				CImage::GetFormatName(Format)).Str());
		for (int i = 0; i < nDesc; i++)
		{
			// Each row is rounded up to whole bytes before it is multiplied by the height. A 4-bit
			// map of 5 x 3 has 20 bits a row, so 3 bytes a row and 9 in all. The sum is 64-bit
			// because the stored offset may use all 32 bits.
			const int64 End = int64(lDesc[i].m_Offset) + (int64(lDesc[i].m_Width) * BPP + 7) / 8 * lDesc[i].m_Height;
			if (End > DataSize)
				ThrowError("Read", CStr("Invalid light-map container: light map %d (%d x %d at %u) ends past the %d data bytes.",
					i, int(lDesc[i].m_Width), int(lDesc[i].m_Height), lDesc[i].m_Offset, DataSize).Str());
		}
	}

	TThinArray<uint8> lData;
	lData.SetLen(DataSize);
	if (DataSize > 0)
		_pFile->Read(lData.GetBasePtr(), mint(DataSize));

	m_Format = Format;
	m_lLMDesc = std::move(lDesc);
	m_lData = std::move(lData);
}

void CBSP_LightMapContainer::Write(CCFile* _pFile) const
{
	// Both counts go ahead of the descriptors and pixels because Read checks them against the
	// remaining bytes before it allocates.
	_pFile->WriteLE(uint32(XW_LMCONTAINER_VERSION));
	_pFile->WriteLE(m_Format);
	_pFile->WriteLE(int32(m_lLMDesc.Len()));
	_pFile->WriteLE(int32(m_lData.Len()));
	for (int i = 0; i < m_lLMDesc.Len(); i++)
		m_lLMDesc[i].Write(_pFile);
	if (m_lData.Len() > 0)
		_pFile->Write(m_lData.GetBasePtr(), mint(m_lData.Len()));
}

void CBSP_LightMapContainer::Create(const TList_Vector<spCImage>& _lspImages, int _Format)
{
	const int PixelSize = CImage::Format2PixelSize(_Format);
	const int nImages = _lspImages.Len();
	// The work takes two passes. The first checks and converts each image and adds up the bytes,
	// while the list keeps the converted images alive; the second packs them into one block of
	// exactly that size. A refused image therefore leaves the old contents in place.
	TList_Vector<spCImage> lspConverted;
	int64 Total = 0;
	for (int i = 0; i < nImages; i++)
	{
		CImage* pImage = _lspImages[i];
		if (!pImage)
			ThrowError("Create", CStr("Light map %d has no image.", i).Str());
		// A descriptor stores width and height in one byte each, so 256 would wrap to 0.
		if (pImage->GetWidth() > 255 || pImage->GetHeight() > 255)
			ThrowError("Create", (CStr("Invalid lightmap dimension: ") + pImage->IDString()).Str());
		spCImage spConverted = pImage->Convert(_Format);
		Total += int64(spConverted->GetWidth()) * spConverted->GetHeight() * PixelSize;
		lspConverted.Add(spConverted);
	}
	// Array lengths and the stored data size are signed 32-bit. At 4 bytes a pixel a 255 x 255 map
	// takes 260100 bytes, so 8256 such maps fit and 8257 are refused.
	if (Total > 0x7fffffff)
		ThrowError("Create", "Light maps too large.");

	m_lLMDesc.SetLen(nImages);
	m_lData.SetLen(int(Total));
	int64 Offset = 0;
	for (int i = 0; i < nImages; i++)
	{
		CImage* pImage = lspConverted[i];
		const int Width = pImage->GetWidth(), Height = pImage->GetHeight();
		if (Width > 0 && Height > 0)
		{
			// Ref is a view straight into m_lData with rows packed without padding, so the blit
			// writes the pixels into their final place. An image with no area skips this but still
			// gets a descriptor, which keeps indices equal to those of the input list.
			CImage Ref;
			Ref.CreateReference(Width, Height, _Format, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN, PixelSize * Width,
				m_lData.GetBasePtr() + Offset);
			Ref.Blt(CClipRect(0, 0, Width, Height), *pImage, IMAGE_OPER_COPY, CPnt(0, 0));
		}
		m_lLMDesc[i].m_Width = uint8(Width);
		m_lLMDesc[i].m_Height = uint8(Height);
		m_lLMDesc[i].m_Offset = uint32(Offset);
		// The next map starts right behind this one: after a 16 x 8 map at 4 bytes a pixel the
		// offset has grown by 512.
		Offset += int64(Width) * Height * PixelSize;
	}
	if (Offset != m_lData.Len())
		ThrowError("Create", CStr("Internal error. %d != %d", int(Offset), m_lData.Len()).Str());
	m_Format = _Format;
}

void CBSP_LightMapContainer::GetLightMap(int _iLightMap, CImage& _Image)
{
	const CBSP_LMDesc& Desc = m_lLMDesc[_iLightMap];
	const int PixelSize = CImage::Format2PixelSize(m_Format);
	const int64 Size = int64(Desc.m_Width) * Desc.m_Height * PixelSize;
	const int64 End = int64(Desc.m_Offset) + Size;
	// The whole pixel range is tested here because the image gets a raw pointer and later accesses
	// no longer pass the array's own range check.
	if (End > m_lData.Len() || (Size == 0 && int64(Desc.m_Offset) > m_lData.Len()))
		CThinArrayData::ThrowIndex("TThinArray::operator[]", int(End > 0x7fffffff ? 0x7fffffff : End - 1), m_lData.Len());
	// The image refers to the container's own bytes. It must not be used after m_lData is resized,
	// replaced or destroyed, and writing to it changes the stored light map.
	_Image.CreateReference(Desc.m_Width, Desc.m_Height, m_Format, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN,
		PixelSize * Desc.m_Width, m_lData.GetBasePtr() + Desc.m_Offset);
}

TList_Vector<spCImage> CBSP_LightMapContainer::GetLightMaps(int _Format)
{
	TList_Vector<spCImage> lspImages;
	for (int i = 0; i < m_lLMDesc.Len(); i++)
	{
		CImage Ref;
		GetLightMap(i, Ref);
		// Results are added in descriptor order, so entry i is light map i; an empty container
		// gives an empty list.
		lspImages.Add(Ref.Convert(_Format));
	}
	return lspImages;
}

// ---------------------------------------------------------------------------------
// CXW_LMCluster
// ---------------------------------------------------------------------------------
void CXW_LMCluster::Read(CCFile* _pFile)
{
	uint16 Version, Second;
	_pFile->ReadLE(Version);
	if (Version != XW_LMCLUSTER_VERSION)
		ThrowError("Read", CStr("Unsupported version %.4x", int(Version)).Str());
	// The second word is read only to step past it. Write fills it with the version again.
	_pFile->ReadLE(Second);
	int32 Width, Height, nElements;
	_pFile->ReadLE(Width);
	_pFile->ReadLE(Height);
	_pFile->ReadLE(nElements);
	if (nElements < 0 || int64(nElements) * XW_LMCELEMENT_SIZE > _pFile->RemainingBytes())
		ThrowError("Read", CStr("Invalid light-map cluster: %d elements with %d bytes left.", nElements,
			int(_pFile->RemainingBytes())).Str());

	// The elements are fetched as one block and unpacked afterwards, so the members change only
	// once all their bytes have been read.
	TThinArray<uint8> lBytes;
	lBytes.SetLen(nElements * XW_LMCELEMENT_SIZE);
	if (nElements > 0)
		_pFile->Read(lBytes.GetBasePtr(), mint(lBytes.Len()));
	m_Width = Width;
	m_Height = Height;
	m_lElements.SetLen(nElements);
	const uint8* p = lBytes.GetBasePtr();
	for (int i = 0; i < nElements; i++, p += XW_LMCELEMENT_SIZE)
		m_lElements[i] = CXW_LMCElement(MRTC_LoadLE16(p), p[2]);
}

void CXW_LMCluster::Write(CCFile* _pFile) const
{
	_pFile->WriteLE(uint16(XW_LMCLUSTER_VERSION));
	_pFile->WriteLE(uint16(XW_LMCLUSTER_VERSION));
	_pFile->WriteLE(m_Width);
	_pFile->WriteLE(m_Height);
	_pFile->WriteLE(int32(m_lElements.Len()));
	for (int i = 0; i < m_lElements.Len(); i++)
	{
		uint8 Record[XW_LMCELEMENT_SIZE];
		MRTC_StoreLE16(Record, m_lElements[i].m_iLightMapInfo);
		Record[2] = m_lElements[i].m_nLightMaps;
		_pFile->Write(Record, mint(sizeof(Record)));
	}
}
