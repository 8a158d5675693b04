/*
 * Looks up the server's fixed texts by number in a compiled-in table. ServerString scans the table
 * and answers a pointer to the text itself; LoadResString builds on it to copy the text, cut to
 * fit, into a caller's buffer. The table is constant, so lookups need no lock between threads.
 */
#include "server/string_table.h"

#include <algorithm>
#include <cstring>

namespace ZorvikCore::ZorvikServer {

namespace {

// One row. `text` points to a string literal, which lasts as long as the program, so nothing here
// is copied or freed.
struct ServerText {
  uint16_t id;
  const char* text;
};

// Rows may stand in any order, but ids must stay unique: the scan stops at the first match, so a
// second row with the same id would not be reached. Gaps such as 6074 and 6080 answer null. A
// literal is split after an escape when the next letter is a hex digit: "cr\xE9" "ation" in one
// piece would read \xE9a as a single escape. Texts may repeat, as for 6034, 6037 and 6038.
constexpr ServerText kTexts[] = {
    {kStringGuestName, "Invit\xE9"},
    {kStringServerDescription, "Korvel Serveur Windows v 16.01"},
    // The error texts, by text number + 6000.
    {6001, "Fin de fichier atteinte !"},
    {6002, "Espace disque insuffisant !"},
    {6003, "Espace m\xE9moire insuffisant !"},
    {6004, "Ressource non disponible !"},
    {6005, "Mauvaise version de dossier !"},
    {6006, "Taille trop petite en cr\xE9" "ation !"},
    {6007, "Dossier non ouvert !"},
    {6008, "Le bloc lu n'est pas un bloc !"},
    {6009, "Le bloc \xE9" "crit n'est pas un bloc !"},
    {6010, "Erreur de longueur de cellule !"},
    {6011, "Erreur d'index !"},
    {6012, "Num\xE9ro d'index ill\xE9gal !"},
    {6013, "Num\xE9ro de page poubelle ill\xE9gal !"},
    {6014, "Suppression d'un enregistrement non lu ou inexistant !"},
    {6015, "Modification d'un enregistrement non lu ou inexistant !"},
    {6016, "Marqueur ill\xE9gal !"},
    {6017, "Longueur de chaine sup\xE9rieure \xE0 la longueur d\xE9" "clar\xE9" "e !"},
    {6018, "Le dossier est satur\xE9. Veuillez l'agrandir au plus vite !"},
    {6019, "Le dossier est satur\xE9. Veuillez l'agrandir au plus vite !"},
    {6020, "Trop de dossiers en ligne !"},
    {6021, "Mauvaise longueur de page poubelle !"},
    {6022, "Num\xE9ro de fichier inexistant !"},
    {6023, "Bloc d\xE9truit !"},
    {6024, "Bloc lib\xE9r\xE9 !"},
    {6025, "Fonction invalide !"},
    {6026, "Op\xE9ration annul\xE9" "e..."},
    {6027, "Ce dossier est d\xE9j\xE0 ouvert. Veuillez le refermer ou utiliser les outils de maintenance !"},
    {6028, "Trop d'utilisateurs en cours !"},
    {6029, "Trop de verrouillages !"},
    {6030, "Lib\xE9ration d'un fichier non verrouill\xE9 !"},
    {6031, "Incoh\xE9rence du fichier .flg !"},
    {6032, "Erreur de lecture du fichier .flg !"},
    {6033, "Erreur d'\xE9" "criture du fichier .flg !"},
    {6034, "Cet \xE9l\xE9ment est en cours d'utilisation !"},
    {6035, "Prec/Suiv sans verrouillage !"},
    {6036, "Suppression impossible !"},
    {6037, "Cet \xE9l\xE9ment est en cours d'utilisation !"},
    {6038, "Cet \xE9l\xE9ment est en cours d'utilisation !"},
    {6039, "Espace m\xE9moire insuffisant !"},
    {6040, "Le dossier est satur\xE9. Veuillez faire une recopie et l'agrandir au plus vite !"},
    {6041, "Op\xE9ration annul\xE9" "e..."},
    {6042, "Version de DLL incompatible !"},
    {6043, "Enregistrement non trouv\xE9 !"},
    {6044, "Index dupliqu\xE9 !"},
    {6045, "Index modifi\xE9 !"},
    {6046, "Trop d'index temporaires !"},
    {6047, "Trop de champs auxiliaires d\xE9" "finis !"},
    {6048, "Type de champ auxiliaire invalide !"},
    {6049, "Longueur enregistrement auxiliaire trop grande !"},
    {6050, "Nom de champ auxiliaire invalide !"},
    {6051, "Nom de champ auxiliaire dupliqu\xE9 !"},
    {6052, "Version de serveur incompatible !"},
    {6053, "Fonction serveur non implant\xE9" "e !"},
    {6054, "Ce fichier est en cours d'utilisation !"},
    {6055, "Attente de verrouillages..."},
    {6056, "Korvel Serveur a \xE9t\xE9 d\xE9" "connect\xE9 !"},
    {6057, "Fichier non trouv\xE9 !"},
    {6058, "Erreur d'acc\xE8s !"},
    {6059, "Trop de dossiers en ligne !"},
    {6060, "Espace disque insuffisant !"},
    {6061, "Erreur d'entr\xE9" "e/sortie !"},
    {6062, "Utilisateur inconnu !"},
    {6063, "Trop de messages en attente !"},
    {6064, "Erreur inconnue !"},
    {6065, "Trop de lien d\xE9" "fini !"},
    {6066, "Erreur SQL !"},
    {6067, "La base SQL n'est pas \xE0 jour veuillez faire la conversion !"},
    {6068, "Version de base SQL incompatible !"},
    {6069, "La base SQL n'est pas \xE0 jour veuillez faire la conversion !"},
    {6070, "Le fichier n'est pas converti veuillez faire la conversion !"},
    {6071, "Le fichier est d\xE9j\xE0 converti !"},
    {6072, "Type de fichier invalide !"},
    {6073, "Serveur non d\xE9" "finit !"},
    {6075, "Type de champ invalide !"},
    {6076, "Base d\xE9j\xE0 ouverte !"},
    {6077, "Erreur coh\xE9rence : longueur invalide !"},
    {6078, "Erreur coh\xE9rence : Indice tableau invalide !"},
    {6079, "Erreur coh\xE9rence !"},
    {6081, "Site inconnu !"},
    {6082, "Abonnement inconnu !"},
    {6083, "Trop de site d\xE9" "fini !"},
    {6084, "Trop d'abonnement d\xE9" "fini !"},
    {6085, "Pas d'identifiant d\xE9" "fini !"},
    {6086, "Pas de synchronisation en cours !"},
    {6087, "Site invalide !"},
    {6088, "Probl\xE8me de configuration TCP/IP !"},
    {6089, "TCP/IP n'est pas install\xE9 !"},
    {6090, "Param\xE8tre inconnu !"},
    {6091, "Impl\xE9mentation Zorvik non disponible !"},
    {6092, "Longueur d'enregistrement trop grande !"},
    {6093, "Longueur d'index trop grande !"},
    {6094, "La premi\xE8re ouverture d\x92une base de donn\xE9" "es restaur\xE9" "e n\xE9" "cessite une connexion en tant que DBA !"},
    {6095, "Index inconnu !"},
    {6096, "Fichier inconnu !"},
};

}  // namespace

const char* ServerString(uint16_t id) {
  // Ids are compared as they stand, so a caller with error text number 57 must add 6000 itself and
  // ask for 6057.
  for (const ServerText& t : kTexts)
    if (t.id == id) return t.text;
  // No match is answered with null rather than an empty string, so a caller that uses the result
  // directly must check it.
  return nullptr;
}

int32_t LoadResString(uint16_t id, char* buffer, int32_t size) {
  // With no room even for the closing zero, nothing is written. The test also keeps size - 1 below
  // from wrapping round for a size of 0.
  if (!buffer || size <= 0) return 0;
  const char* text = ServerString(id);
  // One byte is kept for the zero: id 6011 has 16 characters, so a buffer of 8 takes the first 7
  // and the answer is 7. A size of 1 gives an empty string and 0.
  const size_t length =
      text ? std::min(std::strlen(text), static_cast<size_t>(size) - 1) : 0;
  if (length > 0) std::memcpy(buffer, text, length);
  // Written for a missing id too, which leaves an empty string instead of the buffer's old
  // contents.
  buffer[length] = '\0';
  return static_cast<int32_t>(length);
}

}  // namespace ZorvikCore::ZorvikServer
