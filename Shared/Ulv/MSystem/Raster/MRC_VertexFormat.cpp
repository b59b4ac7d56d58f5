/*
 * Converts vertex attributes between storage formats, with four floats as the common form in
 * between. ConvertRegisterFormat reads an element, applies an optional scale and bias, then an
 * optional projection that replaces x, and writes the result; plain normal packing takes a direct
 * loop instead. ConvertToInterleaved runs it once per present register, so the destination fills
 * attribute by attribute, each pass stepping by the full vertex stride.
 */
#include "Raster/MRC_VertexFormat.h"

#include "MMath.h"
#include "MRTC_Exception.h"

#include <cmath>
#include <cstring>

// Indexed by the CRC_VREGFMT_ values; an entry must equal the bytes Read and Write move for that
// format, or strides and offsets drift.
static const uint8 s_lFormatSize[CRC_VREGFMT_NUM] = {0, 4, 8, 12, 16, 2, 4, 6, 8, 6, 4, 4, 4};

int CRC_VertexFormat::GetSize(int _Format)
{
	return (_Format >= 0 && _Format < CRC_VREGFMT_NUM) ? s_lFormatSize[_Format] : 0;
}

void CRC_VertexFormat::Read(const uint8* _pSrc, int _Format, fp32 _lOut[4])
{
	// Defaults come first so that shorter formats overwrite just their own components: two floats
	// read as (x, y, 0, 1).
	_lOut[0] = 0.0f;
	_lOut[1] = 0.0f;
	_lOut[2] = 0.0f;
	_lOut[3] = 1.0f;
	switch (_Format)
	{
	case CRC_VREGFMT_V1_F32:
	case CRC_VREGFMT_V2_F32:
	case CRC_VREGFMT_V3_F32:
	case CRC_VREGFMT_V4_F32:
		// Formats 1 to 4 are numbered by their float count, so V3_F32 copies 12 bytes; memcpy also
		// allows unaligned sources.
		memcpy(_lOut, _pSrc, 4 * _Format);
		break;
	case CRC_VREGFMT_V1_I16:
	case CRC_VREGFMT_V2_I16:
	case CRC_VREGFMT_V3_I16:
	case CRC_VREGFMT_V4_I16:
		// The 16-bit formats start at 5, so the number less 4 is the component count: V3_I16 is 7
		// and gives 3.
		for (int i = 0; i < _Format - 4; i++)
		{
			int16 v;
			memcpy(&v, _pSrc + 2 * i, 2);
			_lOut[i] = fp32(v);
		}
		break;
	case CRC_VREGFMT_NS3_I16:
		for (int i = 0; i < 3; i++)
		{
			int16 v;
			memcpy(&v, _pSrc + 2 * i, 2);
			_lOut[i] = fp32(v) * 0.000030517578125f;
		}
		break;
	case CRC_VREGFMT_N3_P32:
	{
		uint32 w;
		memcpy(&w, _pSrc, 4);
		_lOut[0] = fp32(w & 0x7ff) * 0.0009775171f;
		_lOut[1] = fp32((w >> 11) & 0x7ff) * 0.0009775171f;
		_lOut[2] = fp32(w >> 22) * 0.0019569471f;
		break;
	}
	case CRC_VREGFMT_U4_BYTE:
		for (int i = 0; i < 4; i++)
			_lOut[i] = fp32(_pSrc[i]) * 0.003921569f;
		break;
	case CRC_VREGFMT_U4_BGRA:
		_lOut[0] = fp32(_pSrc[2]) * 0.003921569f;
		_lOut[1] = fp32(_pSrc[1]) * 0.003921569f;
		_lOut[2] = fp32(_pSrc[0]) * 0.003921569f;
		_lOut[3] = fp32(_pSrc[3]) * 0.003921569f;
		break;
	default:
		break;
	}
}

// Truncation into a 16-bit field: values past its ends stay at the end they passed (a
// normal component of exactly 1.0 scaled by 32768 would otherwise wrap to -1.0), and
// NaN gives 0.
static int16 ToInt16(fp32 _v)
{
	if (_v != _v)
		return 0;
	// The ends are tested before the cast because converting a float outside the int32 range is
	// undefined.
	if (_v <= -32768.0f)
		return -32768;
	if (_v >= 32767.0f)
		return 32767;
	return int16(int32(_v));
}

// Truncation of a packed field's value: as int32(x) inside the 32-bit range, and
// without undefined behaviour outside it (the field's mask keeps its low bits).
static uint32 PackedField(fp32 _v)
{
	return uint32(M_TruncToInt(_v));
}

static uint8 ToByte(fp32 _v)
{
	// Rounds to nearest, then clamps: 2.0 becomes 510 and is stored as 255, -0.5 is stored as 0.
	const int v = int(lrintf(_v * 255.0f));
	return uint8(v < 0 ? 0 : (v > 255 ? 255 : v));
}

void CRC_VertexFormat::Write(uint8* _pDst, int _Format, const fp32 _lIn[4])
{
	switch (_Format)
	{
	case CRC_VREGFMT_V1_F32:
	case CRC_VREGFMT_V2_F32:
	case CRC_VREGFMT_V3_F32:
	case CRC_VREGFMT_V4_F32:
		memcpy(_pDst, _lIn, 4 * _Format);
		break;
	case CRC_VREGFMT_V1_I16:
	case CRC_VREGFMT_V2_I16:
	case CRC_VREGFMT_V3_I16:
	case CRC_VREGFMT_V4_I16:
		for (int i = 0; i < _Format - 4; i++)
		{
			const int16 v = ToInt16(_lIn[i]);
			memcpy(_pDst + 2 * i, &v, 2);
		}
		break;
	case CRC_VREGFMT_NS3_I16:
		for (int i = 0; i < 3; i++)
		{
			const int16 v = ToInt16(_lIn[i] * 32768.0f);
			memcpy(_pDst + 2 * i, &v, 2);
		}
		break;
	case CRC_VREGFMT_N3_P32:
	{
		// Shifting z by 22 drops all but its low 10 bits, so z needs no mask. (1, 0, 1) packs as
		// 1023 | (511 << 22).
		const uint32 w = (PackedField(_lIn[0] * 1023.0f) & 0x7ff) | ((PackedField(_lIn[1] * 1023.0f) & 0x7ff) << 11) |
			(PackedField(_lIn[2] * 511.0f) << 22);
		memcpy(_pDst, &w, 4);
		break;
	}
	case CRC_VREGFMT_U4_BYTE:
		for (int i = 0; i < 4; i++)
			_pDst[i] = ToByte(_lIn[i]);
		break;
	case CRC_VREGFMT_U4_BGRA:
		_pDst[0] = ToByte(_lIn[2]);
		_pDst[1] = ToByte(_lIn[1]);
		_pDst[2] = ToByte(_lIn[0]);
		_pDst[3] = ToByte(_lIn[3]);
		break;
	default:
		break;
	}
}

int CRC_VertexFormat::ConvertRegisterFormat(const void* _pSrc, int _SrcFmt, int _SrcStride, const fp32* _pScaleBias,
	void* _pDst, int _DstFmt, int _DstStride, const fp32* _pProject, int _nElements)
{
	if (_SrcFmt < 1 || _SrcFmt >= CRC_VREGFMT_NUM)
		ThrowError_static("CRC_VertexFormat::ConvertRegisterFormat", CStr("Invalid source format %d", _SrcFmt).Str());
	if (_DstFmt < 1 || _DstFmt >= CRC_VREGFMT_NUM)
		ThrowError_static("CRC_VertexFormat::ConvertRegisterFormat", CStr("Invalid destination format %d", _DstFmt).Str());
	const uint8* pSrc = static_cast<const uint8*>(_pSrc);
	uint8* pDst = static_cast<uint8*>(_pDst);
	// Must pack exactly as Write does for format 10, since adding a scale or projection sends the
	// same data through the general path.
	if (_SrcFmt == CRC_VREGFMT_V3_F32 && _DstFmt == CRC_VREGFMT_N3_P32 && !_pScaleBias && !_pProject)
	{
		// Packing normals, the common case, in one straight loop.
		for (int i = 0; i < _nElements; i++, pSrc += _SrcStride, pDst += _DstStride)
		{
			fp32 v[3];
			memcpy(v, pSrc, 12);
			const uint32 w = (PackedField(v[0] * 1023.0f) & 0x7ff) | ((PackedField(v[1] * 1023.0f) & 0x7ff) << 11) |
				(PackedField(v[2] * 511.0f) << 22);
			memcpy(pDst, &w, 4);
		}
		return _nElements;
	}
	for (int i = 0; i < _nElements; i++)
	{
		fp32 v[4];
		Read(pSrc, _SrcFmt, v);
		if (_pScaleBias)
			for (int c = 0; c < 4; c++)
				v[c] = v[c] * _pScaleBias[c] + _pScaleBias[4 + c];
		// Uses w after scale and bias. With w = 1, p[7] = 0.5 and p[3] = 0.25, x becomes 2; p[3]
		// must not be 0.
		if (_pProject)
			v[0] = (v[3] - _pProject[7]) / _pProject[3];
		Write(pDst, _DstFmt, v);
		pSrc += _SrcStride;
		pDst += _DstStride;
	}
	return _nElements;
}

void CRC_BuildVertexBuffer::Clear()
{
	for (int i = 0; i < CRC_MAXVREGS; i++)
	{
		m_lpReg[i] = nullptr;
		m_lRegFormat[i] = CRC_VREGFMT_VOID;
	}
	for (int i = 0; i < CRC_MAXVREGS_SCALED; i++)
		m_lpScaleBias[i] = nullptr;
	m_nV = 0;
}

int CRC_BuildVertexBuffer::GetStride(const uint8* _lDstFormats)
{
	int Stride = 0;
	for (int i = 0; i < CRC_MAXVREGS; i++)
		Stride += CRC_VertexFormat::GetSize(_lDstFormats[i]);
	return Stride;
}

void CRC_BuildVertexBuffer::ConvertToInterleaved(void* _pDst, const uint8* _lDstFormats,
	const CRC_BuildVertexBuffer* _pProject, int) const
{
	// With V3_F32 and U4_BYTE as the only formats, in registers 0 and 1, the stride is 12 + 4 = 16
	// and the registers land at offsets 0 and 12.
	const int Stride = GetStride(_lDstFormats);
	int Offset = 0;
	for (int i = 0; i < CRC_MAXVREGS; i++)
	{
		const int SrcFmt = m_lRegFormat[i];
		if (!SrcFmt)
			continue;
		if (!_lDstFormats[i])
			ThrowError_static("CRC_BuildVertexBuffer::ConvertToInterleaved", "Void destination format.");
		// Checks run register by register, so a throw here can leave earlier registers already
		// written.
		if (!m_lpReg[i])
			ThrowError_static("CRC_BuildVertexBuffer::ConvertToInterleaved", "NULL source vertex register.");
		const bool bScaled = i < CRC_MAXVREGS_SCALED;
		const fp32* pProject = (bScaled && _pProject) ? static_cast<const fp32*>(_pProject->m_lpReg[i]) : nullptr;
		// Source arrays must be tightly packed: the source step is the element size of the format.
		CRC_VertexFormat::ConvertRegisterFormat(m_lpReg[i], SrcFmt, CRC_VertexFormat::GetSize(SrcFmt),
			bScaled ? m_lpScaleBias[i] : nullptr, static_cast<uint8*>(_pDst) + Offset, _lDstFormats[i], Stride, pProject,
			int(m_nV));
		Offset += CRC_VertexFormat::GetSize(_lDstFormats[i]);
	}
}
